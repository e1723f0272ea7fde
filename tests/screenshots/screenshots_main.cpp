// tessaro_screenshots: pictures of the program windows for a person to look
// at (not a test; scripts/screenshots.sh runs it on Xvfb).
//
//   tessaro_screenshots OUTDIR --set SETFILE --version VERSIONFILE
//                       [--ftp-set SETFILE] [--program tessaro|tessarorest] [--only NAME]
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
// have rows with program "tessaro": every page (the settings unlocked, as
// after "bearbeiten", and with the internet switch on, so the mail and FTP
// groups show), the start state, a run in the log, the menus, the tray
// menu and the small dialogs.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "backup_window/about_dialog.h"
#include "backup_window/autostart_page.h"
#include "backup_window/countdown_dialog.h"
#include "backup_window/main_window.h"
#include "backup_window/password_dialog.h"
#include "backup_window/qt_backup_dialogs.h"
#include "backup_window/question_dialog.h"
#include "backup_window/schedule_dialog.h"
#include "backup_window/tray_icon.h"
#include "system/power.h"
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


// ---- the backup program ----

// The backup window's dialogs: nothing asked, nothing started.
class BackupShotDialogs : public BackupDialogs {
public:
    QString openSetFile(QWidget*) override { return {}; }
    QString saveSetFile(QWidget*, const QString&) override { return {}; }
    QString browseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString openFile(QWidget*, const QString&) override { return {}; }
    std::optional<QString> askPassword(QWidget*) override { return std::nullopt; }
    bool askOkCancel(QWidget*, const QString&, const QString&) override { return false; }
    void showMessage(QWidget*, const QString&, const QString&) override {}
    void showError(QWidget*, const QString&) override {}
    void showModal(QDialog&) override {}
    bool startProgram(const QString&, const QStringList&) override { return true; }
    bool startTaskPlanning(const tessaro::TaskPlanningStart&) override { return true; }
};

// The defaults file of a shot: the internet switch on or off.
class DefaultsFile {
public:
    explicit DefaultsFile(bool internet)
    {
        m_old = qgetenv("TESSARO_INI");
        const QString file = m_dir.filePath("tessaro.ini");
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(internet ? "[PROG]\r\nMInternet=-1\r\n" : "");
        qputenv("TESSARO_INI", file.toLocal8Bit());
    }
    ~DefaultsFile() { qputenv("TESSARO_INI", m_old); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// The backup window on the sample set (the FTP set when `internet`),
// page `page` selected, unlocked unless `locked`.
std::unique_ptr<Ttessaro> backupWindow(const Options& o, int page, bool internet = true, bool locked = false)
{
    DefaultsFile defaults(internet);
    const QString set = internet && !o.ftpSetFile.isEmpty() ? o.ftpSetFile : o.setFile;
    auto w = std::make_unique<Ttessaro>(QStringList{set});
    w->setPauseFunction([](int) {});
    w->setErrorHandler([](const QString&) {});
    if (!locked)
        w->bearbeiten1Click();  // no password in the shot's defaults file
    w->ftp->setCurrentIndex(page);
    w->show();
    settle();
    return w;
}

ShotFn backupPage(int page, bool internet = true, bool locked = false)
{
    return [=](const Options& o, const QString& name) {
        auto w = backupWindow(o, page, internet, locked);
        return save(o, name);
    };
}

// The page "Autostart" with the sample set put into a private Startup
// folder (never the caller's own).
bool backupAutostart(const Options& o, const QString& name)
{
    QTemporaryDir config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    bool ok = false;
    {
        auto w = backupWindow(o, Ttessaro::kAutostartPage);
        w->TabSheet7->Button7Click();
        w->TabSheet7->aus2->setCurrentRow(0);
        ok = save(o, name);
    }
    if (old.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
    return ok;
}

// A run of the sample set from Button5, the log page showing it. The set
// was backed up today already: the question answers itself at once.
bool backupLogAfterRun(const Options& o, const QString& name)
{
    auto w = backupWindow(o, Ttessaro::kSavePage, false);
    const int tick = TVinfo::tickInterval();
    TVinfo::setTickInterval(1);
    w->Button5Click();
    TVinfo::setTickInterval(tick);
    return save(o, name);
}

// The question before a second run on the same day, as the run shows it.
bool backupQuestion(const Options& o, const QString& name)
{
    auto w = backupWindow(o, Ttessaro::kLogPage, false);
    bool ok = false;
    QTimer::singleShot(400, [&] {
        ok = save(o, name);
        if (auto* d = qobject_cast<TVinfo*>(QApplication::activeModalWidget()))
            d->Button2->click();  // NEIN: no run
    });
    w->Button5Click();
    return ok;
}

// A menu of the main menu bar, opened.
bool backupMenu(const Options& o, const QString& name)
{
    auto w = backupWindow(o, Ttessaro::kSavePage, false, true);
    w->MainMenu1->setActiveAction(w->Datei1->menuAction());
    settle(300);
    const bool ok = save(o, name);
    w->Datei1->close();
    return ok;
}

// The tray menu, opened beside the window (no notification area here).
bool backupTrayMenu(const Options& o, const QString& name)
{
    auto w = backupWindow(o, Ttessaro::kLogPage, false, true);
    w->tray->PopupMenu1->popup(w->geometry().topRight() + QPoint(12, 40));
    settle(300);
    const bool ok = save(o, name);
    w->tray->PopupMenu1->close();
    return ok;
}

// A dialog of the backup program over its window.
template <typename Show>
bool backupDialog(const Options& o, const QString& name, Show show)
{
    auto w = backupWindow(o, Ttessaro::kSavePage, false, true);
    bool ok = false;
    QTimer::singleShot(400, [&] {
        ok = save(o, name);
        if (QWidget* d = QApplication::activeModalWidget())
            d->close();
    });
    show(*w);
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
        {"tessaro", "tessaro-start", backupPage(Ttessaro::kSavePage, false, true)},
        {"tessaro", "tessaro-0-sichern", backupPage(Ttessaro::kSavePage)},
        {"tessaro", "tessaro-1-log", backupLogAfterRun},
        {"tessaro", "tessaro-1-frage", backupQuestion},
        {"tessaro", "tessaro-2-einstellungen", backupPage(Ttessaro::kOptionsPage)},
        {"tessaro", "tessaro-2-einstellungen-ohne-internet", backupPage(Ttessaro::kOptionsPage, false)},
        {"tessaro", "tessaro-3-autostart", backupAutostart},
        {"tessaro", "tessaro-4-ftp", backupPage(Ttessaro::kFtpPage)},
        {"tessaro", "tessaro-menue-datei", backupMenu},
        {"tessaro", "tessaro-traymenue", backupTrayMenu},
        {"tessaro", "tessaro-passwort",
         [](auto& o, auto& n) {
             return backupDialog(o, n, [](Ttessaro& w) {
                 PasswordInputBox("Passwort", "Bitte Passwort eingeben", "***", &w);
             });
         }},
        {"tessaro", "tessaro-zeitplan",
         [](auto& o, auto& n) { return backupDialog(o, n, [](Ttessaro& w) { w.FZeitplan()->exec(); }); }},
        {"tessaro", "tessaro-countdown",
         [](auto& o, auto& n) { return backupDialog(o, n, [](Ttessaro& w) { w.CDC()->exec(); }); }},
        {"tessaro", "tessaro-info",
         [](auto& o, auto& n) { return backupDialog(o, n, [](Ttessaro& w) { w.Infovelor()->exec(); }); }},
    };
}

int usage()
{
    std::fputs("Aufruf: tessaro_screenshots AUSGABEORDNER --set SETDATEI --version VERSIONSDATEI\n"
               "                           [--ftp-set SETDATEI] [--program tessaro|tessarorest] [--only NAME]\n",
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
    BackupShotDialogs backupDialogs;
    setBackupDialogs(&backupDialogs);
    // The backup window takes no lock of the machine's logind.
    tessaro::RecordingPowerControl power;
    tessaro::setPowerControl(&power);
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
    setBackupDialogs(nullptr);
    tessaro::setPowerControl(nullptr);
    tessaro::tempOpenFiles().removeAll();
    return failed == 0 ? 0 : 1;
}
