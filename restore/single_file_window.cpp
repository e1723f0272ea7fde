/*
 * Shows one store file with a key field and three buttons, and restores it either into a temporary
 * name that is then opened, or to a file chosen in a save dialog. The constructor builds the
 * controls, wires the buttons and hands the arguments to FormCreate, which takes the file name and
 * its date. Restores pump events through RunContext::pump, so setBusy disables the buttons and
 * sets m_busy, which every handler and closeEvent check first. endProgram marks m_ended and closes
 * the window; callers read ended() and openedFile() afterwards.
 */
#include "restore/single_file_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include "restore/qt_restore_dialogs.h"
#include "restore/restore_engine.h"
#include "restore/restore_rules.h"
#include "store/compression.h"
#include "store/store_paths.h"
#include "system/file_system.h"
#include "system/host.h"

namespace tessarorest {

using namespace tessaro;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// The hourglass for as long as it lives.
class BusyCursor {
public:
    // The cursor is pushed on construction and popped on destruction, so it is restored on every
    // return path; override cursors stack, which Button2Click relies on.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

TExplF::TExplF(const QStringList& args, QWidget* parent) : QWidget(parent)
{
    setObjectName("TExplF");
    setWindowTitle("Tessaro DoubleKlick");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    Label1 = new QLabel("Key f. Verschlüsselung:", this);
    Label1->setObjectName("Label1");
    eschlussel = new QLineEdit(this);
    eschlussel->setObjectName("eschlussel");
    eschlussel->setEchoMode(QLineEdit::Password);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setEnabled(false);
    Button1 = new QPushButton("Datei Temp. Öffnen", this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("Datei wiederherstellen nach ...", this);
    Button2->setObjectName("Button2");
    Button3 = new QPushButton("abbrechen", this);
    Button3->setObjectName("Button3");
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setWordWrap(true);
    Label2->hide();
    sb = new QStatusBar(this);
    sb->setObjectName("sb");
    sb->setSizeGripEnabled(false);
    sbPanel0 = new QLabel(sb);
    sbPanel0->setObjectName("sbPanel0");
    // Plain text, so file paths and error descriptions shown here are never read as rich text.
    sbPanel0->setTextFormat(Qt::PlainText);
    sbPanel1 = new QLabel(sb);
    sbPanel1->setObjectName("sbPanel1");
    sb->addWidget(sbPanel0, 1);
    sb->addPermanentWidget(sbPanel1);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(eschlussel, 0, 1);
    grid->addWidget(Edit1, 1, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(Label2);
    layout->addStretch();
    layout->addWidget(sb);
    setFixedWidth(460);
    setMinimumHeight(220);

    connect(Button1, &QPushButton::clicked, this, &TExplF::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TExplF::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TExplF::Button3Click);

    // FormCreate runs after all controls exist and before adjustSize, so the date text counts in
    // the window's size.
    FormCreate(args);

    adjustSize();
    // Centred on the primary screen's free area; without a screen the window keeps the position it
    // was given.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TExplF::FormCreate(const QStringList& args)
{
    // Only the first argument counts; no arguments leave the file name empty. The date appears
    // only when modTime yields one.
    m_file = args.isEmpty() ? QString() : args.first();
    Edit1->setText(m_file);
    Edit1->setToolTip(m_file);
    if (const auto date = fileSystem().modTime(m_file.toStdString()))
        sbPanel1->setText("Stand: " + qs(formatGerman(*date)));
}

void TExplF::setBusy(bool busy)
{
    m_busy = busy;
    for (QPushButton* b : {Button1, Button2, Button3})
        b->setEnabled(!busy);
}

void TExplF::endProgram()
{
    // Set before close(), so ended() already reads true while the window closes.
    m_ended = true;
    close();
}

void TExplF::Button1Click()
{
    if (m_busy)
        return;
    const auto temp = TempPath();
    if (!temp) {
        // Deciphered data go nowhere but the private temporary folder.
        restoreDialogs().showMessage(this, restoretext::kNoTempPath);
        return;
    }
    const std::string target = TempOpenName(*temp, restoredFileName(m_file.toStdString()));
    RunContext ctx;
    // The view carries its own length, so the text is converted with that length instead of
    // relying on a terminating zero.
    ctx.status = [this](std::string_view text) {
        sbPanel0->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    ctx.pump = [] { QCoreApplication::processEvents(); };
    Error why;
    int r = -1;
    // From here until setBusy(false) the pump may deliver clicks and close requests; the busy flag
    // turns them away.
    setBusy(true);
    {
        // The hourglass ends with this block, before any message is shown.
        BusyCursor cursor;
        r = RestoreVersionFile(m_file.toStdString(), target, eschlussel->text().toStdString(), ctx, "", &why);
    }
    setBusy(false);
    if (r != 0) {
        sbPanel0->setText(qs(why.describe()));
        restoreDialogs().showMessage(this, restoretext::kRestoreFailed);
        return;
    }
    // Registered, and m_opened set, before the opener is tried, so a restored copy that fails to
    // open is still recorded.
    tempOpenFiles().remember(target);
    m_opened = qs(target);
    if (!restoreDialogs().openDocument(m_opened)) {
        restoreDialogs().showMessage(this, restoretext::kCannotOpen + m_opened);
        return;
    }
    sbPanel0->setText("geöffnet: " + m_opened);
    Label2->setText("Die Datei ist entschlüsselt geöffnet. Die entschlüsselte Kopie wird gelöscht, "
                    "sobald dieses Fenster geschlossen wird.");
    Label2->show();
    // The same slot still ends the program; only the caption says the task is done.
    Button3->setText("schließen");
    adjustSize();
}

void TExplF::Button2Click()
{
    if (m_busy)
        return;
    const std::string file = m_file.toStdString();
    QString chosen;
    {
        BusyCursor cursor;
        // The source's name and folder as presets; a file outside any
        // store has none.
        const QString source = QDir::fromNativeSeparators(qs(DecodeSpaces(DecodeStorePath(file))));
        QString folder, name;
        if (!source.isEmpty()) {
            const QFileInfo info(source);
            folder = QDir::toNativeSeparators(info.path());
            name = info.fileName();
        }
        // An arrow cursor is pushed above the hourglass for the dialog and popped after it.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        chosen = restoreDialogs().saveFileAs(this, folder, name);
        QApplication::restoreOverrideCursor();
    }
    // Cancelling the dialog ends the program instead of returning to the window.
    if (chosen.isEmpty()) {
        endProgram();
        return;
    }
    const std::string target = QDir::toNativeSeparators(chosen).toStdString();
    bool ok = false;
    setBusy(true);
    {
        BusyCursor cursor;
        // Only the exact lowercase ".bkz" extension is deciphered and expanded; every other file
        // is copied.
        if (fileExtension(file) == ".bkz") {
            RunContext ctx;
            ctx.status = [this](std::string_view text) {
                sbPanel0->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            };
            ctx.pump = [] { QCoreApplication::processEvents(); };
            Error why;
            ok = RestoreVersionFile(file, target, eschlussel->text().toStdString(), ctx, "", &why) == 0;
            if (!ok)
                sbPanel0->setText(qs(why.describe()));
        } else {
            // ".BKZ", ".bk0", ".BK0": the file as it is.
            ok = RestoreCopy(file, target, true, -1) == 0;
        }
    }
    setBusy(false);
    // On failure the window stays, with the buttons enabled again.
    if (!ok) {
        restoreDialogs().showMessage(this, restoretext::kRestoreFailed);
        return;
    }
    endProgram();
}

void TExplF::closeEvent(QCloseEvent* event)
{
    // Ignored while busy, since a close delivered by the pump would close the window under a
    // running restore.
    if (m_busy) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TExplF::Button3Click()
{
    if (m_busy)
        return;
    endProgram();
}

}  // namespace tessarorest
