/*
 * The restore program's main window: it builds the menus, five pages in a tab widget with tabs on
 * the left, and a bottom row with a status label, two read-only fields and a progress bar, then
 * loads the backup set named by the first command-line argument. Menu items and buttons lead to
 * the folder restore command, the store check, single-file restores and the FTP page. Host and
 * FtpHost give the restore command and the FTP session their view of the window: status line, log
 * page, dialogs, event pump and the abort flag in m_fields. Each action returns at once while
 * busy() holds, disables the commands while it works, and afterwards posts a deferred close if a
 * close was asked for during the work.
 */
#include "restore/restore_main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ftp/ftp_browser_page.h"
#include "ftp/ftptools.h"
#include "restore/file_restore_page.h"
#include "restore/folder_restore_page.h"
#include "restore/log_page.h"
#include "restore/qt_file_lists.h"
#include "restore/qt_restore_dialogs.h"
#include "restore/restore_engine.h"
#include "restore/restore_rules.h"
#include "restore/settings_page.h"
#include "store/compression.h"
#include "sets/set_file.h"
#include "store/store_paths.h"
#include "system/host.h"

namespace tessarorest {

using namespace tessaro;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// A string_view need not end in a null character, so the text is converted from its pointer and
// length.
QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Headings of the pages, by page index.
const char* const kHeadings[] = {"Sicherungs-Einstellungen", "einzelne Datei wiederherstellen",
                                 "Verzeichnisse wiederherstellen", "Log ansehen",
                                 "Verbindung zum FTP-Verzeichnis "};

}  // namespace

// What the restore command sees of the window.
class Ttessaro::Host : public RestoreHost {
public:
    explicit Host(Ttessaro& w) : m_w(w) {}
    // Releases the wait cursor if a restore left it set, so no override cursor stays on Qt's
    // cursor stack once the host is gone.
    ~Host() override { setBusyCursor(false); }

    void showMessage(const std::string& text) override { restoreDialogs().showMessage(&m_w, qs(text)); }
    void showError(const std::string& text) override { restoreDialogs().showError(&m_w, qs(text)); }
    void showLogPage() override { m_w.ftp->setCurrentIndex(kLogPage); }
    // m_cursorSet keeps pushes and pops of the override cursor paired: a second true or false call
    // changes nothing. A range of 0 to 0 turns the bar into a busy marquee; the range of 0 to 100
    // and value 0 reset it.
    void setBusyCursor(bool busy) override
    {
        if (busy == m_cursorSet)
            return;
        m_cursorSet = busy;
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_w.pb->setRange(0, 0);  // marquee while the restore runs
        } else {
            QApplication::restoreOverrideCursor();
            m_w.pb->setRange(0, 100);
            m_w.pb->setValue(0);
        }
    }
    void setStatus(std::string_view text) override { m_w.sbPanel0->setText(qs(text)); }
    // The optional m_pumpHook runs before Qt handles pending events, on every pump of the restore,
    // the FTP session and single-file work.
    void pump() override
    {
        if (m_w.m_pumpHook)
            m_w.m_pumpHook();
        QCoreApplication::processEvents();
    }
    // While the wait cursor is set, an arrow cursor is pushed over it only for the question and
    // popped afterwards, so the stack stays as setBusyCursor left it.
    bool askReplace(const std::string& text, const std::string& title) override
    {
        // The cursor of a question is the normal one.
        const bool cursor = m_cursorSet;
        if (cursor)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        const bool ok = restoreDialogs().askOkCancel(&m_w, qs(text), qs(title));
        if (cursor)
            QApplication::restoreOverrideCursor();
        return ok;
    }
    // Indented by four blanks, so that it sits under the error line the engine has just written to
    // the same log.
    void entryFailed(const Error& why) override
    {
        // The reason under the error line, so that the log says why.
        m_w.TabSheet4->log().append("    " + why.describe());
    }

private:
    Ttessaro& m_w;
    bool m_cursorSet = false;
};

// What the FTP session sees of the window: the status line, the log page,
// the progress fields, the event pump and "Aktion abbrechen".
class Ttessaro::FtpHost : public tessaro::FtpHost {
public:
    // pump() goes through m_host, so the window's Host must exist before the FTP session pumps;
    // the constructor creates it before attachFtpPage.
    explicit FtpHost(Ttessaro& w) : m_w(w) {}

    void setStatus(std::string_view text) override { m_w.sbPanel0->setText(qs(text)); }
    void log(const std::string& line) override { m_w.TabSheet4->log().append(line); }
    void pump() override { m_w.m_host->pump(); }
    // The same flag that "Aktion abbrechen" and closeEvent set and that the restore command reads
    // through m_fields.
    bool abortRequested() const override { return m_w.m_fields.abortRequested; }
    void clearAbortRequested() override { m_w.m_fields.abortRequested = false; }
    void setTransferProgress(std::uint64_t done, std::uint64_t total) override
    {
        FtpBrowserPage::showTransferProgress(m_w.pb, m_w.pro, m_w.total, done, total);
    }
    void clearTransferProgress() override { FtpBrowserPage::clearTransferProgress(m_w.pb, m_w.pro, m_w.total); }
    void message(const std::string& text) override { restoreDialogs().showMessage(&m_w, qs(text)); }
    // When the FTP session ends, the FTP page's view is emptied.
    void sessionClosed() override { m_w.TabSheet5->clearView(); }

private:
    Ttessaro& m_w;
};

// buildControls must run first: Host and FtpHost use pb, sbPanel0 and the pages it creates.
// Reading the set in FormCreate comes last, after the FTP page is attached.
Ttessaro::Ttessaro(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    buildControls();
    m_host = std::make_unique<Host>(*this);
    attachFtpPage();
    FormCreate(args);
}

Ttessaro::~Ttessaro() = default;

// The FTP page reads settings and the key through hooks each time it needs them, so a set opened
// later takes effect without attaching again. mayStart keeps FTP commands from starting during a
// folder or single-file restore.
void Ttessaro::attachFtpPage()
{
    m_ftpHost = std::make_unique<FtpHost>(*this);
    m_ftpSession = std::make_unique<FtpSession>(*m_ftpHost);
    m_ftpSession->restoreProgram = true;
    // Reads of the FTP connection give up after 10 seconds without data.
    m_ftpSession->timeout = std::chrono::seconds(10);
    FtpBrowserPage::Hooks hooks;
    hooks.settings = [this] { return ftpSettings(); };
    hooks.key = [this] { return m_set.eschlussel; };
    hooks.message = [this](const QString& text) { restoreDialogs().showMessage(this, text); };
    hooks.confirm = [this](const QString& text) { return restoreDialogs().confirmOkNo(this, text); };
    hooks.openDocument = [](const QString& path) { return restoreDialogs().openDocument(path); };
    hooks.mayStart = [this] { return !m_fields.restoreInProgress && !m_singleFileBusy; };
    hooks.clearAbortRequest = [this] { m_fields.abortRequested = false; };
    // Downloaded files hold deciphered data: removed when the program ends.
    hooks.fileOpened = [](const QString& path) { tempOpenFiles().remember(path.toStdString()); };
    TabSheet5->attach(*m_ftpSession, std::move(hooks));
    // When an FTP command ends after a close was asked for, the close is posted rather than called
    // inside the signal.
    connect(TabSheet5, &FtpBrowserPage::commandFinished, this, [this] {
        if (m_closeRequested)
            QTimer::singleShot(0, this, &QWidget::close);
    });
    // The connection test needs the FTP page and session, so the settings page's button is wired
    // here.
    connect(TabSheet1->Button11, &QPushButton::clicked, this, &Ttessaro::Button11Click);
}

// A set holding only the FTP fields, the key and ZS; every other field keeps its default.
BackupSet Ttessaro::ftpSettings() const
{
    BackupSet s;
    s.cbFTP = m_set.ftpPageShown;
    s.EFTPHost = m_set.EFTPHost;
    s.EFTPPort = m_set.EFTPPort;
    s.EFTPUsername = m_set.EFTPUsername;
    s.EFTPpassw = m_set.EFTPpassw;
    s.EProxy = m_set.EProxy;
    s.EproxyPort = m_set.EproxyPort;
    s.eVerzeichnis = m_set.eVerzeichnis;
    s.EBasis = m_set.EBasis;
    s.CBPassive = m_set.CBPassive;
    s.MitSSL = m_set.MitSSL;
    s.MitVZ = m_set.MitVZ;
    s.eschlussel = m_set.eschlussel;
    s.ZS = m_set.ZS;  // its "*:" entries: compressed copies to expand
    return s;
}

// An empty result leaves nothing to show, so no message appears.
void Ttessaro::Button11Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString result = TabSheet5->testConnection(ftpSettings());
    QApplication::restoreOverrideCursor();
    if (!result.isEmpty())
        restoreDialogs().showMessage(this, result);
}

// The tabs are added in the order the kHeadings array and the page index constants are read by;
// changing the order would mismatch headings and pages.
void Ttessaro::buildControls()
{
    setObjectName("Ttessaro");
    setWindowTitle("tessaro Wiederherstellen");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    // Menus.
    Datei1 = menuBar()->addMenu("Datei");
    Datei1->setObjectName("Datei1");
    ffnen1 = Datei1->addAction("öffnen");
    ffnen1->setObjectName("ffnen1");
    Sicherungprfen1 = Datei1->addAction(verifytext::kMenuItem);
    Sicherungprfen1->setObjectName("Sicherungprfen1");
    Shutdownundbeenden1 = Datei1->addAction("Shutdown und beenden");
    Shutdownundbeenden1->setObjectName("Shutdownundbeenden1");
    Aktionabbrechen1 = menuBar()->addAction("Aktion abbrechen");
    Aktionabbrechen1->setObjectName("Aktionabbrechen1");
    connect(ffnen1, &QAction::triggered, this, &Ttessaro::ffnen1Click);
    connect(Shutdownundbeenden1, &QAction::triggered, this, &Ttessaro::Shutdownundbeenden1Click);
    connect(Aktionabbrechen1, &QAction::triggered, this, &Ttessaro::Aktionabbrechen1Click);
    connect(Sicherungprfen1, &QAction::triggered, this, &Ttessaro::Sicherungprfen1Click);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    Label5 = new QLabel(central);
    Label5->setObjectName("Label5");
    QFont headingFont = Label5->font();
    headingFont.setPointSize(14);
    headingFont.setBold(true);
    Label5->setFont(headingFont);
    layout->addWidget(Label5);

    ftp = new QTabWidget(central);
    ftp->setObjectName("ftp");
    ftp->setTabPosition(QTabWidget::West);
    QFont tabFont = ftp->tabBar()->font();
    tabFont.setBold(true);
    ftp->tabBar()->setFont(tabFont);
    ftp->setUsesScrollButtons(false);
    ftp->setElideMode(Qt::ElideNone);
    TabSheet1 = new SettingsPage(m_set, ftp);
    TabSheet1->setObjectName("TabSheet1");
    TabSheet2 = new FileRestorePage(ftp);
    TabSheet2->setObjectName("TabSheet2");
    TabSheet3 = new FolderRestorePage(ftp);
    TabSheet3->setObjectName("TabSheet3");
    TabSheet4 = new LogPage(ftp);
    TabSheet4->setObjectName("TabSheet4");
    TabSheet5 = new FtpBrowserPage(ftp);
    ftp->addTab(TabSheet1, "Sichern");
    ftp->addTab(TabSheet2, "Datei wiederh.");
    ftp->addTab(TabSheet3, "Verzeichn. wiederh.");
    ftp->addTab(TabSheet4, "Log");
    ftp->addTab(TabSheet5, "FTP-Ütra");
    // The FTP tab stays hidden until a read set has ftpPageShown set (see Readini).
    ftp->setTabVisible(kFtpPage, false);
    layout->addWidget(ftp, 1);

    // Below the pages.
    auto* bottom = new QWidget(central);
    bottom->setObjectName("Panel2");
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    sb = new QStatusBar(bottom);
    sb->setObjectName("sb");
    sb->setSizeGripEnabled(false);
    sbPanel0 = new QLabel(sb);
    sbPanel0->setObjectName("sbPanel0");
    sbPanel0->setTextFormat(Qt::PlainText);
    // Long paths are cut at the window's edge instead of widening it.
    sbPanel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sb->addWidget(sbPanel0, 1);
    pro = new QLineEdit(bottom);
    pro->setObjectName("pro");
    pro->setReadOnly(true);
    pro->setMaximumWidth(50);
    total = new QLineEdit(bottom);
    total->setObjectName("total");
    total->setReadOnly(true);
    total->setMaximumWidth(80);
    pb = new QProgressBar(bottom);
    pb->setObjectName("pb");
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->setMaximumWidth(160);
    bottomRow->addWidget(sb, 1);
    bottomRow->addWidget(pro);
    bottomRow->addWidget(total);
    bottomRow->addWidget(pb);
    layout->addWidget(bottom);
    setCentralWidget(central);

    connect(ftp, &QTabWidget::currentChanged, this, &Ttessaro::ftpChange);
    connect(TabSheet2->tempffnen2, &QAction::triggered, this, &Ttessaro::tempffnen2Click);
    connect(TabSheet2->wiederherstellen2, &QAction::triggered, this, &Ttessaro::wiederherstellen2Click);
    connect(TabSheet2->wiederherstellenananderenOrt1, &QAction::triggered, this,
            &Ttessaro::wiederherstellenananderenOrt1Click);
    connect(TabSheet3->Button2, &QPushButton::clicked, this, &Ttessaro::Button2Click);
    // When the desktop session asks to commit data before ending, the window beeps and tries to
    // close.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { WMQueryEndSession(); });

    // Fixed size, centred.
    setFixedSize(920, 640);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The first argument, when present and not empty, is a set file; without one both lists start in
// the home folder. setCurrentIndex emits currentChanged only when the index changes, so the
// heading is set by the explicit ftpChange call.
void Ttessaro::FormCreate(const QStringList& args)
{
    TabSheet1->Edit1->setText(qs(ReadDefaultSetName(defaultsFilePath())));
    if (!args.isEmpty() && !args[0].isEmpty()) {
        Readini(args[0]);
    } else {
        // No set: the lists start in the user's home folder.
        TabSheet2->goTo(QDir::homePath());
        TabSheet3->goTo(QDir::homePath());
    }
    ftp->setCurrentIndex(kSettingsPage);
    ftpChange(kSettingsPage);
}

// The settings are shown, the FTP tab's visibility set and the lists moved even when reading
// failed; the error then goes to both the status line and a message box.
void Ttessaro::Readini(const QString& inif)
{
    const Status read = tessaro::Readini(m_set, inif.toStdString(), defaultsFilePath());
    TabSheet1->showSettings(inif);
    ftp->setTabVisible(kFtpPage, m_set.ftpPageShown);
    goToStore();
    if (!read) {
        const QString text = qs(read.error().describe());
        sbPanel0->setText(text);
        restoreDialogs().showMessage(this, text);
    }
}

// Tries in order: a relative or empty store path gives the home folder; an existing folder is used
// as is; otherwise the same path with blanks encoded, e.g. "D:/Sich ung" becomes "D:/Sich¯ung"
// when only that folder exists; failing both, the path itself.
QString Ttessaro::storeStartFolder() const
{
    const QString store = QDir::fromNativeSeparators(qs(m_set.edZiel));
    if (store.isEmpty() || !QDir::isAbsolutePath(store))
        return QDir::homePath();
    if (QFileInfo(store).isDir())
        return QDir::toNativeSeparators(store);
    // Only the versioned part is there: the store root with "¯" for blanks.
    const QString twin = qs(EncodeSpaces(store.toStdString()));
    if (QFileInfo(twin).isDir())
        return QDir::toNativeSeparators(twin);
    return QDir::toNativeSeparators(store);  // the lists show what exists of it
}

void Ttessaro::goToStore()
{
    const QString start = storeStartFolder();
    TabSheet2->goTo(start);
    TabSheet3->goTo(start);
}

// An index outside the headings, such as -1 when no tab is current, leaves the heading unchanged.
void Ttessaro::ftpChange(int index)
{
    if (index >= 0 && index < static_cast<int>(std::size(kHeadings)))
        Label5->setText(kHeadings[index]);
}

// Includes the FTP page's own work, so no restore or check starts during an FTP transfer.
bool Ttessaro::busy() const
{
    return m_fields.restoreInProgress || m_singleFileBusy || m_verifyBusy || TabSheet5->busy();
}

// "Aktion abbrechen" is left enabled, so a running action can still be stopped.
void Ttessaro::setBusy(bool isBusy)
{
    TabSheet3->Button2->setEnabled(!isBusy);
    TabSheet2->setCommandsEnabled(!isBusy);
    ffnen1->setEnabled(!isBusy);
    Sicherungprfen1->setEnabled(!isBusy);
}

// The heading is set again after the set was read, for whatever page is current.
void Ttessaro::ffnen1Click()
{
    if (busy())
        return;
    const QString file = restoreDialogs().openSetFile(this);
    if (!file.isEmpty())
        Readini(file);
    ftpChange(ftp->currentIndex());
}

// Goes through closeEvent, so during work it only requests the abort and a later close.
void Ttessaro::Shutdownundbeenden1Click()
{
    close();
}

// Only sets the flag; the restore, the check and the FTP session read it and stop at their next
// check.
void Ttessaro::Aktionabbrechen1Click()
{
    m_fields.abortRequested = true;
}

namespace {

// The progress bar as the check's progress display.
class BarProgress : public ProgressSink {
public:
    // Busy makes the bar a marquee (range 0 to 0); idle restores the 0 to 100 range for
    // percentages.
    explicit BarProgress(QProgressBar* bar) : m_bar(bar) {}
    void setBusy(bool busy) override { m_bar->setRange(0, busy ? 0 : 100); }
    void setPosition(int percent) override { m_bar->setValue(percent); }

private:
    QProgressBar* m_bar;
};

}  // namespace

// The abort flag is cleared before the check so that an earlier request does not stop it at once.
// The check gets the single-file context plus this bar and an abort callback reading m_fields.
void Ttessaro::Sicherungprfen1Click()
{
    if (busy())
        return;
    m_verifyBusy = true;
    setBusy(true);
    m_fields.abortRequested = false;
    ftp->setCurrentIndex(kLogPage);

    // The backup list says which entries keep compressed copies ("*:").
    const VerifyRequest request = verifyRequestFor(m_set.edZiel, {}, m_set.eschlussel, m_set.ZS, false);

    BarProgress progress(pb);
    RunContext ctx = singleFileContext();
    ctx.progress = &progress;
    ctx.abortRequested = [this] { return m_fields.abortRequested; };
    auto summary = VerifyStoreIntoLog(request, ctx);
    // Only a check that returned a summary keeps one; a failed check clears the previous summary.
    m_lastVerify = summary ? std::optional<VerifySummary>(*summary) : std::nullopt;
    pb->setValue(0);

    m_verifyBusy = false;
    setBusy(false);
    if (m_closeRequested)
        QTimer::singleShot(0, this, &QWidget::close);
}

// close() is ignored by closeEvent while work runs, which then ends the work and closes later.
void Ttessaro::WMQueryEndSession()
{
    restoreDialogs().beep();
    close();
}

// During work the close is refused but remembered; every action posts the close when it finishes.
void Ttessaro::closeEvent(QCloseEvent* event)
{
    if (busy()) {
        // The restore stops after the entry at hand; then the window closes.
        m_fields.abortRequested = true;
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Art 1 with a folder: a relative folder is refused; the folder must not lie inside the store,
// checked against both the normalised and the given start folder so either spelling of the store
// is caught. The command then gets the normalised folder.
void Ttessaro::Button2Click()
{
    if (busy())
        return;
    RestorePage page = TabSheet3->restorePage();
    page.eschlussel = m_set.eschlussel;
    page.ZS = m_set.ZS;
    if (page.Art == 1 && !page.Zieldir.empty()) {
        // An empty Zieldir is the command's own refusal.
        if (!QDir::isAbsolutePath(qs(page.Zieldir))) {
            restoreDialogs().showMessage(this, restoretext::kNoNewFolder);
            return;
        }
        // Restoring into the store would mix restored files into it (and
        // could make the walk find its own output).
        const std::string zieldir = normalRestorePath(page.Zieldir);
        if (newFolderInsideStore(normalRestorePath(page.StartDir), zieldir)
            || newFolderInsideStore(page.StartDir, zieldir)) {
            restoreDialogs().showMessage(this, restoretext::kNewFolderInStore);
            return;
        }
        page.Zieldir = zieldir;
    }

    setBusy(true);
    // The outcome of the last folder restore is kept for later reading by the window.
    m_lastOutcome = tessaro::Button2Click(page, m_fields, TabSheet4->log(), *m_host);
    setBusy(false);
    // The lists show what the restore wrote where they look.
    TabSheet2->qfile->setDirectory(TabSheet2->qfile->directory());
    TabSheet3->zdlbGes->setDirectory(TabSheet3->zdlbGes->directory());
    if (m_closeRequested)
        QTimer::singleShot(0, this, &QWidget::close);
}

// Only log, status and pump are set; the store check adds its progress display and abort callback
// itself.
RunContext Ttessaro::singleFileContext()
{
    RunContext ctx;
    ctx.log = &TabSheet4->log();
    ctx.status = [this](std::string_view text) { m_host->setStatus(text); };
    ctx.pump = [this] { m_host->pump(); };
    return ctx;
}

QString Ttessaro::selectedStoreFile() const
{
    return TabSheet2->qfile->selectedFile();
}

// Chooses by name: a version file name is deciphered and inflated; a plain name that ZS marks as a
// "*:" copy is expanded with its blanks kept; anything else is copied. On failure the reason goes
// to the status line and false is returned; the caller shows the message box.
bool Ttessaro::restoreSingleFile(const QString& storeFile, const QString& target)
{
    const std::string file = storeFile.toStdString();
    if (isVersionFileName(file)) {
        Error why;
        if (RestoreVersionFile(file, target.toStdString(), m_set.eschlussel, singleFileContext(), "", &why) != 0) {
            m_host->setStatus(why.describe());
            return false;
        }
        return true;
    }
    if (StoreFileKinds(m_set.ZS).holdsVersionBody(file)) {
        // A "*:" copy: a version body under the plain name, blanks kept.
        Error why;
        if (RestoreCompressedCopy(file, target.toStdString(), m_set.eschlussel, singleFileContext(), &why) != 0) {
            m_host->setStatus(why.describe());
            return false;
        }
        return true;
    }
    const int r = RestoreCopy(file, target.toStdString(), true, -1);
    // RestoreCopy's result 2 is reported as the store file not opening; any other nonzero result
    // as the target not being writable.
    if (r != 0) {
        m_host->setStatus(r == 2 ? "Datei kann nicht geöffnet werden: " + file
                                 : "Ziel kann nicht geschrieben werden: " + target.toStdString());
        return false;
    }
    return true;
}

// A plain copy is opened where it lies in the store, without restoring. Versions and "*:" copies
// are restored into the private temporary folder first and remembered so that the deciphered file
// is removed when the program ends.
void Ttessaro::tempffnen2Click()
{
    const QString file = selectedStoreFile();
    if (file.isEmpty() || busy())
        return;
    if (!isVersionFileName(file.toStdString()) && !StoreFileKinds(m_set.ZS).holdsVersionBody(file.toStdString())) {
        // A plain copy opens where it lies.
        if (!restoreDialogs().openDocument(file))
            restoreDialogs().showMessage(this, restoretext::kCannotOpen + file);
        return;
    }
    const auto temp = TempPath();
    if (!temp) {
        // Deciphered data go nowhere but the private temporary folder.
        restoreDialogs().showMessage(this, restoretext::kNoTempPath);
        return;
    }
    const QString target = qs(TempOpenName(*temp, restoredFileName(file.toStdString())));
    m_singleFileBusy = true;
    setBusy(true);
    const bool ok = restoreSingleFile(file, target);
    m_singleFileBusy = false;
    setBusy(false);
    if (!ok) {
        // An earlier file of the same name holds another version: open
        // nothing.
        restoreDialogs().showMessage(this, restoretext::kRestoreFailed);
    } else {
        tempOpenFiles().remember(target.toStdString());
        if (!restoreDialogs().openDocument(target))
            restoreDialogs().showMessage(this, restoretext::kCannotOpen + target);
    }
    if (m_closeRequested)
        QTimer::singleShot(0, this, &QWidget::close);
}

// The target comes from the file's source path; an Invalid error shows "no store path", any other
// its own description. Nothing is written unless the user confirms replacing the target.
void Ttessaro::wiederherstellen2Click()
{
    const QString file = selectedStoreFile();
    if (file.isEmpty() || busy())
        return;
    const auto target = singleFileTarget(file.toStdString());
    if (!target) {
        restoreDialogs().showMessage(this, target.error().code == ErrorCode::Invalid
                                               ? QString(restoretext::kNoStorePath)
                                               : qs(target.error().describe()));
        return;
    }
    if (!restoreDialogs().confirmOkNo(this, "Datei " + qs(*target) + " überschreiben?"))
        return;
    m_singleFileBusy = true;
    setBusy(true);
    m_host->setBusyCursor(true);
    restoreDialogs().pause(500);
    const bool ok = restoreSingleFile(file, qs(*target));
    restoreDialogs().pause(500);
    m_host->setBusyCursor(false);
    m_singleFileBusy = false;
    setBusy(false);
    if (!ok)
        restoreDialogs().showMessage(this, restoretext::kRestoreFailed);
    else
        m_host->setStatus("zurückgeladen: " + *target);
    if (m_closeRequested)
        QTimer::singleShot(0, this, &QWidget::close);
}

// The dialog is preset with the decoded source folder and name; a file outside any store decodes
// to an empty source and gets no preset. The chosen path is used with native separators.
void Ttessaro::wiederherstellenananderenOrt1Click()
{
    const QString file = selectedStoreFile();
    if (file.isEmpty() || busy())
        return;
    // The source's name and folder as presets; a file outside any store
    // has none.
    const QString source = QDir::fromNativeSeparators(qs(DecodeSpaces(DecodeStorePath(file.toStdString()))));
    QString folder, name;
    if (!source.isEmpty()) {
        const QFileInfo info(source);
        folder = QDir::toNativeSeparators(info.path());
        name = info.fileName();
    }
    const QString chosen = restoreDialogs().saveFileAs(this, folder, name);
    if (chosen.isEmpty())
        return;
    m_singleFileBusy = true;
    setBusy(true);
    const bool ok = restoreSingleFile(file, QDir::toNativeSeparators(chosen));
    m_singleFileBusy = false;
    setBusy(false);
    if (!ok)
        restoreDialogs().showMessage(this, restoretext::kRestoreFailed);
    else
        m_host->setStatus("zurückgeladen: " + QDir::toNativeSeparators(chosen).toStdString());
    if (m_closeRequested)
        QTimer::singleShot(0, this, &QWidget::close);
}

}  // namespace tessarorest
