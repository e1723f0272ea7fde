// tessaro_screenshots: pictures of the program windows for a person to look
// at (not a test; scripts/screenshots.sh runs it on Xvfb).
//
//   tessaro_screenshots OUTDIR --set SETFILE --version VERSIONFILE
//                       [--ftp-set SETFILE] [--program tessarorest] [--only NAME]
//
// SETFILE is a set with a store, VERSIONFILE a version file in that store
// (enciphered with the set's key), the FTP set the same set with FTP on.
//
// Every shot is one row of the table in shots(): the program it belongs
// to, a file name, and a function that brings a window into the state to
// be shown. The picture is taken from the X server's screen (every visible
// window, menus and boxes included), so it shows what the real platform
// draws. Boxes, dialogs and the desktop's opener are stubbed: nothing waits
// for a person and no other program starts. The backup program's windows
// get rows of their own with program "tessaro".

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "restore/file_restore_page.h"
#include "restore/folder_restore_page.h"
#include "restore/qt_file_lists.h"
#include "restore/qt_restore_dialogs.h"
#include "restore/qt_restore_start.h"
#include "restore/restore_main_window.h"
#include "restore/restore_rules.h"
#include "restore/single_file_window.h"

namespace {

struct Options {
    QString outDir;
    QString setFile;
    QString versionFile;
    QString ftpSetFile;  // a set with FTP on
    QString program;
    QString only;
};

// The dialogs of a shot: canned answers, nothing opened.
class ShotDialogs : public tessarorest::RestoreDialogs {
public:
    void showMessage(QWidget*, const QString&) override {}
    void showError(QWidget*, const QString&) override {}
    bool askOkCancel(QWidget*, const QString&, const QString&) override { return true; }
    bool confirmOkNo(QWidget*, const QString&) override { return false; }
    QString openSetFile(QWidget*) override { return {}; }
    QString saveFileAs(QWidget*, const QString&, const QString&) override { return {}; }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    bool openDocument(const QString&) override { return true; }
    void beep() override {}
    void pause(int) override {}
};

void settle(int ms = 150)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The screen area of every visible top-level window, with a small margin.
QRect visibleArea()
{
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            area = area.united(w->frameGeometry());
    return area.adjusted(-4, -4, 4, 4);
}

bool save(const Options& o, const QString& name)
{
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = visibleArea().intersected(screen->geometry());
    const QPixmap pm = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString file = QDir(o.outDir).filePath(name + ".png");
    if (pm.isNull() || !pm.save(file)) {
        std::fprintf(stderr, "tessaro_screenshots: %s not written\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

using ShotFn = std::function<bool(const Options&, const QString& name)>;

struct Shot {
    const char* program;
    const char* name;
    ShotFn take;
};

// The restore main window on the sample set, page `page` selected.
std::unique_ptr<tessarorest::Ttessaro> restoreWindow(const Options& o, int page)
{
    const QString set = page == tessarorest::Ttessaro::kFtpPage && !o.ftpSetFile.isEmpty() ? o.ftpSetFile : o.setFile;
    auto w = std::make_unique<tessarorest::Ttessaro>(QStringList{set});
    w->ftp->setCurrentIndex(page);
    w->show();
    settle();
    return w;
}

// The store folder that holds the sample version file.
QString versionFolder(const Options& o)
{
    return QDir::toNativeSeparators(QFileInfo(o.versionFile).path());
}

ShotFn restorePage(int page)
{
    return [page](const Options& o, const QString& name) {
        auto w = restoreWindow(o, page);
        return save(o, name);
    };
}

bool fileRestorePage(const Options& o, const QString& name, bool withMenu)
{
    auto w = restoreWindow(o, tessarorest::Ttessaro::kFilePage);
    w->TabSheet2->goTo(versionFolder(o));
    w->TabSheet2->qfile->selectFile(QFileInfo(o.versionFile).fileName());
    settle();
    if (withMenu) {
        auto* list = w->TabSheet2->qfile;
        const QRect row = list->visualItemRect(list->currentItem());
        const QPoint at = row.center();
        if (QMenu* menu = w->TabSheet2->menuForFileAt(at))
            menu->popup(list->viewport()->mapToGlobal(at));
    }
    const bool ok = save(o, name);
    w->TabSheet2->PopupMenu1->close();
    return ok;
}

bool folderRestorePage(const Options& o, const QString& name)
{
    auto w = restoreWindow(o, tessarorest::Ttessaro::kFolderPage);
    w->TabSheet3->goTo(versionFolder(o));
    w->TabSheet3->setArtIndex(1);
    w->TabSheet3->Zieldir->setText(QDir::toNativeSeparators(QDir::homePath() + "/Wiederhergestellt/"));
    w->TabSheet3->setVersionIndex(tessaro::kVersionUpTo);
    return save(o, name);
}

bool logAfterRestore(const Options& o, const QString& name)
{
    auto w = restoreWindow(o, tessarorest::Ttessaro::kFolderPage);
    QDir target(QDir::tempPath() + "/tessaro-screenshots-restore");
    target.removeRecursively();
    w->TabSheet3->goTo(versionFolder(o));
    w->TabSheet3->setArtIndex(1);
    w->TabSheet3->Zieldir->setText(QDir::toNativeSeparators(target.path()));
    w->Button2Click();
    const bool ok = save(o, name);
    target.removeRecursively();
    return ok;
}

// A real box of the window, as the platform draws it.
bool replaceQuestion(const Options& o, const QString& name)
{
    auto w = restoreWindow(o, tessarorest::Ttessaro::kFilePage);
    bool ok = false;
    QTimer::singleShot(300, [&] {
        ok = save(o, name);
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    QMessageBox box(QMessageBox::Question, "Bestätigen",
                    "Datei " + QDir::toNativeSeparators(QDir::homePath() + "/Daten/Brief an Müller.txt")
                        + " überschreiben?",
                    QMessageBox::Ok | QMessageBox::No, w.get());
    box.exec();
    return ok;
}

bool singleFileWindow(const Options& o, const QString& name, bool opened)
{
    auto start = tessarorest::createRestoreStartWindow({o.versionFile});
    auto* w = static_cast<tessarorest::TExplF*>(start.window.get());
    w->show();
    settle();
    if (opened) {
        w->eschlussel->setText("Beispiel-Schlüssel");
        w->Button1Click();
    }
    const bool ok = save(o, name);
    QGuiApplication::setApplicationDisplayName(QString());
    return ok;
}

std::vector<Shot> shots()
{
    return {
        {"tessarorest", "tessarorest-0-sichern", restorePage(tessarorest::Ttessaro::kSettingsPage)},
        {"tessarorest", "tessarorest-1-datei", [](auto& o, auto& n) { return fileRestorePage(o, n, false); }},
        {"tessarorest", "tessarorest-1-datei-menue", [](auto& o, auto& n) { return fileRestorePage(o, n, true); }},
        {"tessarorest", "tessarorest-1-frage", replaceQuestion},
        {"tessarorest", "tessarorest-2-verzeichnis", folderRestorePage},
        {"tessarorest", "tessarorest-3-log", logAfterRestore},
        {"tessarorest", "tessarorest-4-ftp", restorePage(tessarorest::Ttessaro::kFtpPage)},
        {"tessarorest", "tessarorest-einzeldatei", [](auto& o, auto& n) { return singleFileWindow(o, n, false); }},
        {"tessarorest", "tessarorest-einzeldatei-geoeffnet",
         [](auto& o, auto& n) { return singleFileWindow(o, n, true); }},
    };
}

int usage()
{
    std::fputs("Aufruf: tessaro_screenshots AUSGABEORDNER --set SETDATEI --version VERSIONSDATEI\n"
               "                           [--ftp-set SETDATEI] [--program tessarorest] [--only NAME]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    Options o;
    QStringList args = QApplication::arguments();
    args.removeFirst();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto next = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == "--set")
            o.setFile = next();
        else if (a == "--ftp-set")
            o.ftpSetFile = next();
        else if (a == "--version")
            o.versionFile = next();
        else if (a == "--program")
            o.program = next();
        else if (a == "--only")
            o.only = next();
        else if (o.outDir.isEmpty())
            o.outDir = a;
        else
            return usage();
    }
    if (o.outDir.isEmpty() || o.setFile.isEmpty() || o.versionFile.isEmpty())
        return usage();
    QDir().mkpath(o.outDir);

    ShotDialogs dialogs;
    tessarorest::setRestoreDialogs(&dialogs);
    int failed = 0;
    for (const Shot& s : shots()) {
        if (!o.program.isEmpty() && o.program != s.program)
            continue;
        if (!o.only.isEmpty() && o.only != s.name)
            continue;
        if (!s.take(o, s.name))
            ++failed;
    }
    tessarorest::setRestoreDialogs(nullptr);
    tessaro::tempOpenFiles().removeAll();
    return failed == 0 ? 0 : 1;
}
