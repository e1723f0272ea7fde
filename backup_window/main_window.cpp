#include "backup_window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "backup_window/about_dialog.h"
#include "backup_window/autostart_page.h"
#include "backup_window/countdown_dialog.h"
#include "backup_window/log_page.h"
#include "backup_window/options_page.h"
#include "backup_window/qt_backup_dialogs.h"
#include "backup_window/qt_radio_group.h"
#include "backup_window/question_dialog.h"
#include "backup_window/save_page.h"
#include "backup_window/schedule_dialog.h"
#include "backup_window/set_binding.h"
#include "backup_window/tray_icon.h"
#include "ftp/ftp_browser_page.h"
#include "ftp/ftp_steps.h"
#include "report/mail_step.h"
#include "report/warning_mail.h"
#include "run/save_progress.h"
#include "sets/set_file.h"
#include "store/compression.h"
#include "system/file_system.h"
#include "system/host.h"
#include "system/power.h"
#include "system/text_codec.h"

using namespace tessaro;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

const QString kUnsavedQuestion =
    "Die Einstellungen wurden geändert und sind noch nicht gespeichert. Vor dem Beenden speichern?";

// Headings of the pages, by page index.
const char* const kHeadings[] = {"Sicherungs-Einstellungen", "Log ansehen", "Einstellungen",
                                 "Autostart Einstellungen", "FTP-Übertragung"};


}  // namespace

// What the run sees of the window.
class Ttessaro::Host : public RunHost {
public:
    explicit Host(Ttessaro& w) : m_w(w) {}

    bool ask(const Question& q) override
    {
        TVinfo dlg(&m_w);
        dlg.setWindowTitle(qs(q.caption));
        dlg.setText(qs(q.text));
        dlg.Button1->setText(qs(q.yesButton));
        dlg.Button2->setText(qs(q.noButton));
        dlg.gl_Ret = q.defaultAnswer;
        dlg.waittime = q.waitSeconds;
        dlg.exec();
        return dlg.gl_Ret;
    }
    void ShowHint(const std::string& t1, const std::string& t2, const std::string& t3) override
    {
        m_w.ShowHint(qs(t1), qs(t2), qs(t3));
    }
    void setTrayAnimated(bool animated) override { m_w.tray->setAnimated(animated); }
    void setTrayImage(int image) override { m_w.tray->setImage(image); }
    void setButton5(bool enabled, const std::string& caption) override
    {
        m_w.Button5->setEnabled(enabled);
        m_w.Button5->setText(qs(caption));
    }
    void setStatus(std::string_view text) override
    {
        m_w.sbPanel0->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    void setProgressBusy(bool busy) override
    {
        if (m_w.m_saveProgressShown)
            return;
        if (busy)
            m_w.pb->setRange(0, 0);
        else
            m_w.pb->setRange(0, 100);
    }
    void setProgressPosition(int percent) override
    {
        if (!m_w.m_saveProgressShown)
            m_w.pb->setValue(percent);
    }
    bool showsSaveProgress() const override { return !m_w.m_Machsdirekt; }
    void setSaveProgress(const SaveProgress& p) override
    {
        m_w.m_saveProgressShown = true;
        if (p.totalKnown) {
            m_w.pb->setRange(0, 100);
            m_w.pb->setValue(p.finished ? 100 : p.percent);
        } else {
            m_w.pb->setRange(0, 0);
        }
        m_w.Fortschritt->setText(qs(saveProgressText(p)));
        m_w.Fortschritt->show();
    }
    void clearSaveProgress() override
    {
        m_w.m_saveProgressShown = false;
        m_w.Fortschritt->hide();
        m_w.Fortschritt->clear();
        m_w.pb->setRange(0, 100);
        m_w.pb->setValue(0);
    }
    void setTransferProgress(std::uint64_t done, std::uint64_t total) override { m_w.showTransferProgress(done, total); }
    void clearTransferProgress() override { m_w.clearTransferProgress(); }
    void pump() override
    {
        if (m_w.m_pumpHook)
            m_w.m_pumpHook();
        QCoreApplication::processEvents();
    }
    void waitMs(int ms) override
    {
        if (m_w.m_pause)
            m_w.m_pause(ms);
        else
            QThread::msleep(static_cast<unsigned long>(ms));
    }
    void showError(const std::string& text) override { m_w.showRunError(qs(text)); }
    void fieldsChanged() override { m_w.refreshControls(); }

private:
    Ttessaro& m_w;
};

// What the end of the session sees of the window.
class Ttessaro::Session : public SessionWindow {
public:
    explicit Session(Ttessaro& w) : m_w(w) {}

    SessionEndFacts sessionEndFacts() const override { return m_w.sessionEndFacts(); }
    bool runInProgress() const override { return m_w.m_fields.runInProgress; }
    bool closeQuery() override { return m_w.FormCloseQuery(); }
    void showForBackup() override
    {
        // isgross stays as it is.
        m_w.showNormal();
        m_w.raise();
        m_w.activateWindow();
    }
    void selectLogPage() override
    {
        m_w.ftp->setCurrentIndex(kLogPage);
        m_w.ftpChange(kLogPage);
    }
    void runBackup() override { m_w.SaveAusfuehren(); }

private:
    Ttessaro& m_w;
};

Ttessaro::Ttessaro(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    buildControls();
    buildMenus();
    m_host = std::make_unique<Host>(*this);
    m_run = std::make_unique<BackupRun>(m_set, m_fields, m_log, *m_host);
    m_run->resultRecorded = [this] {
        if (!m_Machsdirekt)
            showLastResult(true);
    };
    m_log.onAppend = [this](const std::string& line) { TabSheet4->Memo2->appendPlainText(qs(line)); };
    m_log.onClear = [this] { TabSheet4->Memo2->clear(); };
    m_oneShotExit = [](int code) { QCoreApplication::exit(code); };
    m_quit = [] { QCoreApplication::quit(); };
    m_ftpConnectionTest = [this](const BackupSet& set) { return defaultFtpConnectionTest(set); };
    attachFtpPage();
    m_session = std::make_unique<Session>(*this);
    m_sessionEnd = std::make_unique<SessionEnd>(*m_session);
    // The session manager hears its answer only when the request returns:
    // a due backup runs right after it, from the event loop.
    m_sessionEnd->setRunLater([this](std::function<void()> fn) { QTimer::singleShot(0, this, std::move(fn)); });
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager& manager) { (void)answerSessionManager(*m_sessionEnd, manager); },
            Qt::DirectConnection);
    // The schedule and the last-run text decide whether a backup is due.
    connect(m_binding, &SetBinding::changed, this, [this](const QString& control) {
        if (control == "edIntervall" || control == "EdZul")
            m_sessionEnd->update();
        if (control == "edIntervall" || control == "mi")
            showLastResult();
        // What the user changed in the unlocked pages (the program's own
        // changes come through showSet and are not signalled).
        if (!settingsLocked())
            m_settingsChanged = true;
    });

    FormCreate(args);
}

Ttessaro::~Ttessaro()
{
#ifdef _WIN32
    setShutdownBlockWindow(nullptr);
#endif
    // The controls go with the base class, after the set: nothing of their
    // last signals may reach it.
    delete m_binding;
    m_binding = nullptr;
    m_log.onAppend = nullptr;
    m_log.onClear = nullptr;
}

void Ttessaro::buildControls()
{
    setObjectName("tessaro");
    setWindowTitle("tessaro");

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 4, 6, 2);
    layout->setSpacing(4);

    // Title panel.
    auto* titlePanel = new QWidget(central);
    titlePanel->setObjectName("Panel1");
    auto* titleRow = new QHBoxLayout(titlePanel);
    titleRow->setContentsMargins(4, 0, 4, 0);
    Label12 = new QLabel("tessaro \u2013 Velor", titlePanel);
    Label12->setObjectName("Label12");
    QFont titleFont = Label12->font();
    titleFont.setPointSize(18);
    titleFont.setBold(true);
    Label12->setFont(titleFont);
    Label12->setStyleSheet("color: navy");
    Button5 = new QPushButton(runtext::kButton5Start, titlePanel);
    Button5->setObjectName("Button5");
    Button15 = new QPushButton("Sicherung abbrechen", titlePanel);
    Button15->setObjectName("Button15");
    titleRow->addWidget(Label12);
    titleRow->addStretch();
    titleRow->addWidget(Button5);
    titleRow->addWidget(Button15);
    layout->addWidget(titlePanel);

    Label10 = new QLabel(central);
    Label10->setObjectName("Label10");
    QFont headingFont = Label10->font();
    headingFont.setPointSize(13);
    headingFont.setBold(true);
    Label10->setFont(headingFont);
    layout->addWidget(Label10);

    // Page control, tabs on the left.
    ftp = new QTabWidget(central);
    ftp->setObjectName("ftp");
    ftp->setTabPosition(QTabWidget::West);
    QFont tabFont = ftp->tabBar()->font();
    tabFont.setBold(true);
    ftp->tabBar()->setFont(tabFont);
    ftp->tabBar()->setCursor(Qt::PointingHandCursor);
    // All five tabs stay in view; Qt has no multi-row tab bar.
    ftp->setUsesScrollButtons(false);
    ftp->setElideMode(Qt::ElideNone);
    TabSheet1 = new SavePage(ftp);
    TabSheet4 = new LogPage(ftp);
    TabSheet6 = new OptionsPage(ftp);
    TabSheet7 = new AutostartPage(ftp);
    TabSheet5 = new FtpBrowserPage(ftp);
    ftp->addTab(TabSheet1, "Sichern");
    ftp->addTab(TabSheet4, "Log");
    ftp->addTab(TabSheet6, "Einstellungen");
    ftp->addTab(TabSheet7, "Autostart");
    ftp->addTab(TabSheet5, "FTP-Ütra");
    layout->addWidget(ftp, 1);

    // Bottom panel.
    auto* bottom = new QWidget(central);
    bottom->setObjectName("Panel2");
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    pb = new QProgressBar(bottom);
    pb->setObjectName("pb");
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->setMaximumWidth(160);
    pro = new QLineEdit(bottom);
    pro->setObjectName("pro");
    pro->setReadOnly(true);
    pro->setMaximumWidth(70);
    total = new QLineEdit(bottom);
    total->setObjectName("total");
    total->setReadOnly(true);
    total->setMaximumWidth(170);
    sb = new QStatusBar(bottom);
    sb->setObjectName("sb");
    sb->setSizeGripEnabled(false);
    sbPanel0 = new QLabel(sb);
    sbPanel0->setObjectName("sbPanel0");
    sbPanel0->setMinimumWidth(200);
    sb->addWidget(sbPanel0, 1);
    Fortschritt = new QLabel(sb);
    Fortschritt->setObjectName("Fortschritt");
    sb->addPermanentWidget(Fortschritt);
    Fortschritt->hide();
    bottomRow->addWidget(pb);
    bottomRow->addWidget(pro);
    bottomRow->addWidget(total);
    bottomRow->addWidget(sb, 1);
    layout->addWidget(bottom);

    setCentralWidget(central);

    m_binding = new SetBinding(*this, m_set);

    connect(Button5, &QPushButton::clicked, this, &Ttessaro::Button5Click);
    connect(Button15, &QPushButton::clicked, this, &Ttessaro::Button15Click);
    connect(ftp, &QTabWidget::currentChanged, this, &Ttessaro::ftpChange);
    connect(TabSheet1->Button10, &QPushButton::clicked, this, &Ttessaro::Button10Click);
    connect(TabSheet6->Button11, &QPushButton::clicked, this, &Ttessaro::Button11Click);
    // A key that does not encipher is named as soon as the field is left;
    // a run and "speichern" refuse it.
    connect(TabSheet1->eschlussel, &QLineEdit::editingFinished, this, [this] {
        if (const std::string weak = weakKeyReason(m_set.eschlussel); !weak.empty())
            backupDialogs().showMessage(this, qs(weak), "Schlüssel");
    });

    // Tray icon.
    tray = new TrayIcon(this);
    setWindowIcon(tray->stillIcon());
    connect(tray, &TrayIcon::showRequested, this, &Ttessaro::Tessaroanzeigen1Click);
    connect(tray, &TrayIcon::hideRequested, this, &Ttessaro::Tessaroverbergen1Click);
    connect(tray, &TrayIcon::quitRequested, this, &Ttessaro::Tessaroherunterfahrenundbeenden1Click);
    connect(tray, &TrayIcon::backupRequested, this, [this] {
        if (Button5->isEnabled())
            Button5Click();
    });
    connect(tray, &TrayIcon::restoreRequested, this, &Ttessaro::Datenwiederherstellen1Click);

    ETim = new QTimer(this);
    ETim->setObjectName("ETim");
    ETim->setInterval(300);
    connect(ETim, &QTimer::timeout, this, &Ttessaro::ETimTimer);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Asked every few seconds, not once a minute: see Scheduler.
    Timer1->setInterval(Scheduler::kCheckIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &Ttessaro::Timer1Timer);
    ETim->start();
    Timer1->start();
}

void Ttessaro::buildMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    Datei1 = MainMenu1->addMenu("Datei");
    Datei1->setObjectName("Datei1");
    ffnen1 = Datei1->addAction("öffnen");
    ffnen1->setObjectName("ffnen1");
    bearbeiten1 = Datei1->addAction("bearbeiten");
    bearbeiten1->setObjectName("bearbeiten1");
    speichern1 = Datei1->addAction("speichern");
    speichern1->setObjectName("speichern1");
    Sicherungprfen1 = Datei1->addAction(verifytext::kMenuItem);
    Sicherungprfen1->setObjectName("Sicherungprfen1");
    Datei1->addSeparator();
    Shutdownundbeenden1 = Datei1->addAction("Shutdown und beenden");
    Shutdownundbeenden1->setObjectName("Shutdownundbeenden1");
    // "Info" and "Daten wiederherstellen" are commands of the bar itself.
    Info1 = MainMenu1->addAction("Info");
    Info1->setObjectName("Info1");
    Datenwiederherstellen1 = MainMenu1->addAction("Daten wiederherstellen");
    Datenwiederherstellen1->setObjectName("Datenwiederherstellen1");

    connect(ffnen1, &QAction::triggered, this, &Ttessaro::ffnen1Click);
    connect(bearbeiten1, &QAction::triggered, this, &Ttessaro::bearbeiten1Click);
    connect(speichern1, &QAction::triggered, this, &Ttessaro::speichern1Click);
    connect(Sicherungprfen1, &QAction::triggered, this, &Ttessaro::Sicherungprfen1Click);
    connect(Shutdownundbeenden1, &QAction::triggered, this, &Ttessaro::shutdownundbeenden1Click);
    connect(Info1, &QAction::triggered, this, &Ttessaro::Info1Click);
    connect(Datenwiederherstellen1, &QAction::triggered, this, &Ttessaro::Datenwiederherstellen1Click);

    // The client area of 810 x 532 pixels, or what the pages need with the
    // desktop's font when that is more.
    resize(QSize(810, 532 + MainMenu1->sizeHint().height()).expandedTo(minimumSizeHint()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Ttessaro::FormCreate(const QStringList& args)
{
    // The program lives in the tray: a closed dialog or menu is never the
    // end of it; only the close decision ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    m_fields.HabGesichert = false;
    m_initial = true;
    m_isgross = true;
    tray->setAnimated(false);
    tray->setImage(1);
    m_ftpauszeit = 0;
    m_pwillSchliessen = false;
    m_fields.runInProgress = false;

    ShowHint("Tessaro", "wartend....", qs(m_fields.edZiel));
    ReadTessaroIni(qs(defaultsFilePath()));

    if (!args.isEmpty() && !args[0].isEmpty()) {
        // Known before the set is read, so that its error goes where a
        // one-shot process shows errors, and a one-shot process takes no
        // lock against the end of the session.
        m_Machsdirekt = args.size() > 1 && args[1] == "-i";
        if (m_Machsdirekt)
            Timer1->stop();  // no scheduled run in a one-shot process
        m_startMinimized = args.size() > 1 && args[1] == kStartMinimizedArgument;
        m_fields.Edit1 = args[0].toStdString();
        if (m_Machsdirekt && fileSystem().kind(m_fields.Edit1) != FileKind::File) {
            // A one-shot run is of exactly that set: a set file that is not
            // there (moved, mistyped in a planned task) gets no run, and no
            // new set is written in its place.
            m_fields.Edit1.clear();
            showErrorWhenUp("Sicherungsset nicht gefunden: " + args[0]);
        } else if (const Status read = Readini(args[0]);
                   m_Machsdirekt && !read && read.error().code != ErrorCode::Invalid) {
            // Unreadable: a run would replace it with the defaults.
            m_fields.Edit1.clear();
            showErrorWhenUp(qs(read.error().describe()));
        }
    }

    setSettingsLocked(true);
    ftp->setCurrentIndex(kSavePage);
    ftpChange(kSavePage);
    refreshControls();
    TabSheet7->currentSet = [this] { return qs(m_fields.Edit1); };
    showLastResult();
#ifdef _WIN32
    setShutdownBlockWindow(reinterpret_cast<void*>(winId()));
#endif
    if (!m_Machsdirekt)
        m_sessionEnd->update();
}

void Ttessaro::setClock(const Clock& clock)
{
    m_clock = &clock;
    m_run->setClock(clock);
    m_scheduler.setClock(clock);
    m_catchUp.setClock(clock);
    m_overdue.setClock(clock);
    auto end = std::make_unique<SessionEnd>(*m_session, clock);
    end->setRunLater([this](std::function<void()> fn) { QTimer::singleShot(0, this, std::move(fn)); });
    m_sessionEnd = std::move(end);
    if (!m_Machsdirekt)
        m_sessionEnd->update();
}

SessionEndFacts Ttessaro::sessionEndFacts() const
{
    return sessionEndFactsFor(m_fields.HabGesichert, m_set, m_fields.Edit1);
}

void Ttessaro::ReadTessaroIni(const QString& fn)
{
    (void)tessaro::ReadTessaroIni(m_set, m_defaults, fn.toStdString());
    m_run->setWorkers(m_defaults.Worker);
    SetBodyDeflater(m_defaults.ZlibKompatibel ? BodyDeflater::Zlib : BodyDeflater::Fast);
    m_run->mailStep().setSecurity(mailSecurityFor(m_defaults));
    m_run->ftpSteps().session().applyDefaults(m_defaults);
    m_editPassword = ReadSettingsEditPassword(fn.toStdString());
    m_fields.Edit1 = m_defaults.SetName;
    refreshControls();
}

Status Ttessaro::Readini(const QString& inif)
{
    ShowHint("Tessaro", "Datensicherung  wartend...", inif);
    const Status read = tessaro::Readini(m_set, inif.toStdString());
    const bool refused = !read && read.error().code == ErrorCode::Invalid;
    if (refused) {
        // Not a set: never taken as the set, so no run writes into it.
        m_fields.Edit1.clear();
        showErrorWhenUp(qs(read.error().describe()));
    }
    // A schedule the scheduler never serves is said at once, not found out
    // days later (the state block keeps saying it).
    if (!refused && !m_Machsdirekt && !trimBlanks(m_set.edIntervall).empty()
        && !scheduleEverRuns(m_set.edIntervall, m_set.mi)) {
        const std::string never = neverRunsText(m_set.edIntervall, m_set.mi);
        m_log.append(never);
        sbPanel0->setText(qs(never));
    }
    // A set read while the window is shown must not bring mail or FTP back
    // until the next showing.
    tessaro::ApplyInternetSwitch(m_set, m_defaults.MInternet);
    refreshControls();
    if (m_sessionEnd && !m_Machsdirekt)
        m_sessionEnd->update();
    // From the event loop: the program entry and the tests set the clock
    // after the window is made.
    m_settingsChanged = false;
    QTimer::singleShot(0, this, &Ttessaro::checkOverdue);
    return read;
}

void Ttessaro::ApplyInternetSwitch(bool on)
{
    tessaro::ApplyInternetSwitch(m_set, on);
    OptionsPage& p = *TabSheet6;
    for (QWidget* w : {static_cast<QWidget*>(p.EZOpt), static_cast<QWidget*>(p.uz),
                       static_cast<QWidget*>(p.gbemail), static_cast<QWidget*>(p.gbftp)})
        w->setVisible(on);
    p.internetOffNote->setVisible(!on);
    if (on) {
        p.ETage->setVisible(true);
        p.EAnz->setVisible(true);
    }
    ftp->setTabVisible(kFtpPage, on);
    refreshControls();
}

void Ttessaro::showEvent(QShowEvent* event)
{
    ApplyInternetSwitch(m_defaults.MInternet);
    QMainWindow::showEvent(event);
}

void Ttessaro::refreshControls()
{
    m_binding->showSet();
    TabSheet6->updateEnabledStates();
    TabSheet1->Edit1->setText(qs(m_fields.Edit1));
    TabSheet1->edZiel->setText(qs(m_fields.edZiel));
}

void Ttessaro::ftpChange(int index)
{
    if (index >= 0 && index < static_cast<int>(std::size(kHeadings)))
        Label10->setText(kHeadings[index]);
}

void Ttessaro::ShowHint(const QString& t1, const QString& t2, const QString& t3)
{
    tray->ShowHint(t1, t2, t3);
}

bool Ttessaro::trayAnimated() const
{
    return tray->animated();
}

const QString& Ttessaro::hintText() const
{
    return tray->hintText();
}

void Ttessaro::showTransferProgress(std::uint64_t done, std::uint64_t expected)
{
    FtpBrowserPage::showTransferProgress(pb, pro, total, done, expected);
}

void Ttessaro::clearTransferProgress()
{
    pb->setRange(0, 100);
    pb->setValue(0);
    pro->clear();
    total->clear();
}

void Ttessaro::showRunError(const QString& text)
{
    showApplicationError(text);
}

void Ttessaro::showErrorWhenUp(const QString& text)
{
    // From the event loop: during creation neither the window nor the
    // caller's error handler is there yet.
    QTimer::singleShot(0, this, [this, text] { showApplicationError(text); });
}

void Ttessaro::showApplicationError(const QString& text)
{
    if (m_errorHandler) {
        m_errorHandler(text);
    } else if (m_Machsdirekt) {
        // Nobody may be there to close a box; the one-shot mode must end.
        std::fprintf(stderr, "tessaro: %s\n", text.toLocal8Bit().constData());
    } else {
        backupDialogs().showError(this, text);
    }
}

// ---- settings lock ----

bool Ttessaro::settingsLocked() const
{
    return !TabSheet1->isEnabled();
}

void Ttessaro::setSettingsLocked(bool locked)
{
    for (QWidget* page : std::initializer_list<QWidget*>{TabSheet1, TabSheet6, TabSheet7, TabSheet5})
        page->setEnabled(!locked);
}

void Ttessaro::bearbeiten1Click()
{
    switch (m_editPassword.state) {
    case SettingsEditPassword::State::None:
        setSettingsLocked(false);
        return;
    case SettingsEditPassword::State::Invalid:
        // The administrator's value cannot be checked: nothing unlocks.
        sbPanel0->setText("Das Passwort in tessaro.ini ([PROG] EditPasswortHash) ist ungültig");
        return;
    case SettingsEditPassword::State::Set:
        break;
    }
    const std::optional<QString> typed = backupDialogs().askPassword(this);
    if (!typed)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool right = checkSettingsEditPassword(typed->toStdString(), m_editPassword.stored);
    QApplication::restoreOverrideCursor();
    if (right)
        setSettingsLocked(false);
}

void Ttessaro::speichern1Click()
{
    if (const std::string weak = weakKeyReason(m_set.eschlussel); !weak.empty()) {
        backupDialogs().showMessage(this, qs(weak), "speichern");
        return;
    }
    const QString file = backupDialogs().saveSetFile(this, qs(m_fields.Edit1));
    if (!file.isEmpty()) {
        m_fields.Edit1 = file.toStdString();
        refreshControls();
        if (Status written = Writeini(m_set, m_fields.Edit1); !written) {
            showApplicationError(qs(written.error().describe()));
            return;
        }
        m_settingsChanged = false;
    }
    setSettingsLocked(true);
}

void Ttessaro::ffnen1Click()
{
    if (m_fields.runInProgress) {
        backupDialogs().showMessage(
            this, "Während einer Datensicherung kann kein anderes Sicherungsset geöffnet werden.", "öffnen");
    } else if (const QString file = backupDialogs().openSetFile(this); !file.isEmpty()) {
        m_fields.Edit1 = file.toStdString();
        (void)Readini(file);  // a refused file has shown its error
    }
    ftpChange(ftp->currentIndex());
}

// ---- other commands ----

void Ttessaro::Info1Click()
{
    backupDialogs().showModal(*Infovelor());
}

QString Ttessaro::restoreProgramPath()
{
#ifdef _WIN32
    const char* name = "tessarorest.exe";
#else
    const char* name = "tessarorest";
#endif
    return QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(name));
}

void Ttessaro::Datenwiederherstellen1Click()
{
    // The set path as one argument, whatever it holds (blanks, quotes).
    const QString program = restoreProgramPath();
    if (!backupDialogs().startProgram(program, {qs(m_fields.Edit1)}))
        sbPanel0->setText("tessarorest konnte nicht gestartet werden: " + program);
}

void Ttessaro::Button11Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString result = m_ftpConnectionTest(m_set);
    QApplication::restoreOverrideCursor();
    backupDialogs().showMessage(this, result, "Verbindung testen");
}

QString Ttessaro::defaultFtpConnectionTest(const BackupSet& set)
{
    return TabSheet5->testConnection(set);
}

void Ttessaro::attachFtpPage()
{
    // The page works on the run's FTP session: the run's steps disable its
    // tree and grid and empty them when they close the session, and the page
    // touches the session only while no run is in progress.
    FtpSteps& steps = m_run->ftpSteps();
    steps.setBrowserEnabled = [this](bool enabled) { TabSheet5->setBrowserEnabled(enabled); };
    steps.sessionClosed = [this] { TabSheet5->clearView(); };
    FtpBrowserPage::Hooks hooks;
    hooks.settings = [this] { return m_set; };
    hooks.key = [this] { return m_set.eschlussel; };
    hooks.message = [this](const QString& text) { backupDialogs().showMessage(this, text, "FTP-Übertragung"); };
    hooks.confirm = [this](const QString& text) { return backupDialogs().askOkCancel(this, text, "löschen"); };
    hooks.openDocument = [](const QString& path) { return backupDialogs().openDocument(path); };
    hooks.mayStart = [this] { return !m_fields.runInProgress && m_requestDepth == 0; };
    // "Sicherung abbrechen" stops a transfer of the page too; the request
    // is then used up.
    hooks.clearAbortRequest = [this] { m_fields.abortRequested = false; };
    TabSheet5->attach(steps.session(), std::move(hooks));
    connect(TabSheet5, &FtpBrowserPage::commandFinished, this, [this] {
        if (m_runAfterBrowser) {
            m_runAfterBrowser = false;
            QTimer::singleShot(0, this, &Ttessaro::SaveAusfuehren);
        }
    });
}

// ---- showing, hiding, quitting ----

void Ttessaro::showFromTray()
{
    m_isgross = true;
    showNormal();
    raise();
    activateWindow();
}

void Ttessaro::hideToTray()
{
    m_isgross = false;
    if (tray->available())
        hide();
    else
        showMinimized();  // no tray to come back from: the task bar
}

void Ttessaro::Tessaroanzeigen1Click()
{
    showFromTray();
}

void Ttessaro::Tessaroverbergen1Click()
{
    hideToTray();
}

void Ttessaro::quit(const QuitDecision& decision)
{
    if (decision.ask && !backupDialogs().askOkCancel(this, sessiontext::kQuitQuestion, sessiontext::kCloseCaption))
        return;
    if (m_settingsChanged) {
        switch (backupDialogs().askYesNoCancel(this, kUnsavedQuestion, sessiontext::kCloseCaption)) {
        case BackupDialogs::kYes:
            speichern1Click();
            if (m_settingsChanged)
                return;  // not saved (cancelled or failed): the program stays
            break;
        case BackupDialogs::kNo:
            break;
        default:
            return;
        }
    }
    m_pwillSchliessen = true;
    close();
}

void Ttessaro::shutdownundbeenden1Click()
{
    quit(tessaro::shutdownundbeenden1Click());
}

void Ttessaro::Tessaroherunterfahrenundbeenden1Click()
{
    quit(trayQuit(m_isgross));
}

bool Ttessaro::FormCloseQuery()
{
    // A run is in progress while Button5 is disabled (also after a run that
    // ended with an error before it enabled the button again).
    const CloseFlags flags{!Button5->isEnabled(), m_isgross, m_pwillSchliessen};
    const CloseDecision d = tessaro::FormCloseQuery(flags);
    if (d.showFromTray)
        showFromTray();
    if (d.busyMessage)
        backupDialogs().showMessage(this, sessiontext::kBusy, sessiontext::kCloseCaption);
    if (d.hideToTray) {
        // Hidden from the event loop: hiding inside a close request
        // confuses some window managers.
        QTimer::singleShot(0, this, [this] { hideToTray(); });
    }
    const CloseFlags after = afterClose(flags, d);
    m_isgross = after.isgross;
    m_pwillSchliessen = after.pwillSchliessen;
    return d.mayClose;
}

void Ttessaro::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    m_quit();
}

void Ttessaro::hideEvent(QHideEvent* event)
{
    // A window the window system unmaps (minimised, another desktop) still
    // counts as shown; only hiding it on purpose puts it into the tray.
    if (!event->spontaneous())
        m_isgross = false;
    QMainWindow::hideEvent(event);
}

void Ttessaro::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        if (isMinimized() && !wasMinimized) {
            m_isgross = false;
            // Hidden into the tray only when there is one to come back
            // from; hiding inside the state change confuses some window
            // managers, so it waits for the event loop.
            if (tray->available()) {
                QTimer::singleShot(0, this, [this] {
                    if (isMinimized())
                        hide();
                });
            }
        } else if (wasMinimized && !isMinimized() && isVisible()) {
            m_isgross = true;
        }
    }
    QMainWindow::changeEvent(event);
}

// ---- runs and timers ----

void Ttessaro::setBackupListFrozen(bool frozen)
{
    TabSheet1->ZS->setEnabled(!frozen);
    for (QPushButton* b : {TabSheet1->Button3, TabSheet1->Button2, TabSheet1->Button1, TabSheet1->Button12,
                           TabSheet1->Button13, TabSheet1->Button14})
        b->setEnabled(!frozen);
}

void Ttessaro::SaveAusfuehren()
{
    if (TabSheet5->busy()) {
        // A command of the page "FTP-Ütra" is using the FTP session (this
        // request came from its event pump): the run follows when it ends.
        m_runAfterBrowser = true;
        return;
    }
    // The run walks the backup list while it pumps events: the list must
    // not change under it.
    if (m_requestDepth++ == 0)
        setBackupListFrozen(true);
    m_run->SaveAusfuehren();
    if (--m_requestDepth == 0) {
        setBackupListFrozen(false);
        noteRunForWarning();
    }
    if (!m_Machsdirekt)
        m_sessionEnd->update();
}

void Ttessaro::noteRunForWarning()
{
    const RunOutcome& o = m_run->outcome();
    if (m_defaults.WarnTage <= 0 || !o.started())
        return;
    const LocalDateTime now = m_clock->now();
    const auto start = parseGerman(m_fields.savestartZeit);
    if (Status s = tessaro::noteRunForWarning(m_fields.Edit1, m_defaults.WarnTage, o, start ? *start : now, now); !s)
        m_log.append("Warnung: " + s.error().describe());
    checkOverdue();
}

void Ttessaro::checkOverdue()
{
    if (m_Machsdirekt)
        return;
    const OverdueWatch::Actions a = m_overdue.check(m_fields.Edit1, m_defaults.WarnTage, m_set.cbmail);
    m_overdueText = qs(a.text);
    showLastResult();
    if (a.showBalloon)
        tray->showWarning("Tessaro", m_overdueText);
    const LocalDateTime today = m_clock->now().startOfDay();
    if (!a.sendMail || m_warnMailTriedOn == today)
        return;
    // Once a day at most, also when the server does not answer: the next
    // try is tomorrow (or at the next start).
    m_warnMailTriedOn = today;
    SmtpWait wait;
    wait.pump = [this] { m_host->pump(); };
    if (Status sent = sendWarningMail(m_set, m_fields.Edit1, a.text, m_clock->now(), wait, mailSecurityFor(m_defaults));
        sent) {
        m_overdue.mailSent(m_fields.Edit1);
    } else {
        m_log.append(mailtext::kErrorLine);
        m_log.append(mailtext::kReasonPrefix + sent.error().describe());
    }
}

namespace {

QColor stateColour(ResultLook look)
{
    switch (look) {
    case ResultLook::Good:
        return QColor(0xE2, 0xF3, 0xE2);
    case ResultLook::Errors:
        return QColor(0xFF, 0xF1, 0xC4);
    case ResultLook::Failed:
        return QColor(0xF8, 0xD2, 0xD2);
    case ResultLook::Overdue:
        return QColor(0xFF, 0xE0, 0xC2);
    case ResultLook::None:
        break;
    }
    return QColor(0xF0, 0xF0, 0xF0);
}

TrayIcon::Look trayLook(ResultLook look)
{
    switch (look) {
    case ResultLook::Good:
        return TrayIcon::Look::Good;
    case ResultLook::Errors:
        return TrayIcon::Look::Errors;
    case ResultLook::Failed:
        return TrayIcon::Look::Failed;
    case ResultLook::Overdue:
        return TrayIcon::Look::Overdue;
    case ResultLook::None:
        break;
    }
    return TrayIcon::Look::None;
}

}  // namespace

void Ttessaro::showLastResult(bool balloon)
{
    LastResult result;
    if (!m_fields.Edit1.empty()) {
        if (auto status = readSetStatus(m_fields.Edit1))
            result = lastResult(*status);
    }
    const std::string next = nextRunText(m_set.edIntervall, m_set.mi, m_clock->now());
    m_view = tessaro::resultView(result, m_overdueText.toStdString(), next);
    const TrayIcon::Look look = trayLook(m_view.look);
    tray->setLook(look);
    QStringList lines{qs(m_view.lastLine), qs(m_view.nextLine)};
    if (!m_view.warning.empty())
        lines << qs(m_view.warning);
    tray->setStateLines(lines.join("\r\n"));
    TabSheet1->showState(lines.join("\n"), tray->lookIcon(look).pixmap(32, 32), stateColour(m_view.look));
    setWindowTitle(qs(m_view.title));
    if (balloon) {
        // The run's own result decides the balloon's icon, not an overdue
        // warning that this run may just have ended.
        const ResultLook own = tessaro::resultView(result, "", next).look;
        tray->showResult("Tessaro", qs(m_view.lastLine) + "\n" + qs(m_view.nextLine), trayLook(own));
    }
}

namespace {

// The progress bar as the check's progress display.
class BarProgress : public ProgressSink {
public:
    explicit BarProgress(QProgressBar* bar) : m_bar(bar) {}
    void setBusy(bool busy) override { m_bar->setRange(0, busy ? 0 : 100); }
    void setPosition(int percent) override { m_bar->setValue(percent); }

private:
    QProgressBar* m_bar;
};

}  // namespace

void Ttessaro::Sicherungprfen1Click()
{
    if (m_verifyBusy || m_fields.runInProgress)
        return;
    m_verifyBusy = true;
    m_fields.abortRequested = false;
    Button5->setEnabled(false);
    Sicherungprfen1->setEnabled(false);
    ftp->setCurrentIndex(kLogPage);
    ftpChange(kLogPage);

    BarProgress progress(pb);
    RunContext ctx;
    ctx.log = &m_log;
    ctx.progress = &progress;
    ctx.clock = m_clock;
    ctx.status = [this](std::string_view text) { m_host->setStatus(text); };
    ctx.pump = [this] { m_host->pump(); };
    ctx.abortRequested = [this] { return m_fields.abortRequested; };
    // The target, or the replacement target when only that one is there
    // (where the runs then went).
    std::string target = m_set.edZiel1;
    if (fileSystem().kind(target) != FileKind::Directory && !m_set.EdZiel2.empty()
        && fileSystem().kind(m_set.EdZiel2) == FileKind::Directory)
        target = m_set.EdZiel2;
    const VerifyRequest request = verifyRequestFor(target, {}, m_set.eschlussel, m_set.ZS, false);
    auto summary = VerifyStoreIntoLog(request, ctx);
    m_lastVerify = summary ? std::optional<VerifySummary>(*summary) : std::nullopt;
    pb->setRange(0, 100);
    pb->setValue(0);

    m_fields.abortRequested = false;
    m_verifyBusy = false;
    Button5->setEnabled(true);
    Sicherungprfen1->setEnabled(true);
    if (m_runAfterVerify) {
        // The run that fell due meanwhile, as the tick would have made it.
        m_runAfterVerify = false;
        QTimer::singleShot(0, this, [this] {
            if (!m_fields.runInProgress && m_isgross) {
                TCDC* countdown = CDC();
                countdown->exec();
                if (!countdown->cdOK)
                    return;
            }
            SaveAusfuehren();
        });
    }
}

void Ttessaro::Button5Click()
{
    ftp->setCurrentIndex(kLogPage);
    ftpChange(kLogPage);
    SaveAusfuehren();
}

void Ttessaro::Button15Click()
{
    m_fields.abortRequested = true;
}

void Ttessaro::ETimTimer()
{
    if (m_Machsdirekt) {
        ETim->stop();
        ftp->setCurrentIndex(kLogPage);
        ftpChange(kLogPage);
        // Started from cron or a script, the log also goes to standard
        // output, where such callers collect it.
        m_log.onAppend = [this](const std::string& line) {
            TabSheet4->Memo2->appendPlainText(qs(line));
            std::fprintf(stdout, "%s\n", line.c_str());
            std::fflush(stdout);
        };
        // Also when the window was never shown (no display, hidden start).
        ApplyInternetSwitch(m_defaults.MInternet);
        // A set file that was refused (Edit1 emptied) gets no run.
        if (m_fields.Edit1.empty()) {
            m_oneShotExit(kRunExitNotMade);
            return;
        }
        SaveAusfuehren();
        m_oneShotExit(runExitCode(m_run->outcome().end));
        return;
    }
    if (m_set.cbkl || m_startMinimized) {
        ETim->stop();
        hideToTray();
    }
}

void Ttessaro::useDialogs(TInfovelor* about, TFZeitplan* zeitplan, TCDC* countdown)
{
    m_about = about;
    m_FZeitplan = zeitplan;
    m_CDC = countdown;
}

TInfovelor* Ttessaro::Infovelor()
{
    if (!m_about)
        m_about = new TInfovelor(this);
    return m_about;
}

TFZeitplan* Ttessaro::FZeitplan()
{
    if (!m_FZeitplan)
        m_FZeitplan = new TFZeitplan(*this);
    return m_FZeitplan;
}

TCDC* Ttessaro::CDC()
{
    if (!m_CDC)
        m_CDC = new TCDC(this);
    return m_CDC;
}

void Ttessaro::Timer1Timer()
{
    // The scheduler remembers the minute it served: of the many ticks in a
    // due minute (and of those that arrive in the countdown's or the run's
    // event loop) only the first gets here past check().
    const bool due = checkScheduleWithCatchUp(m_scheduler, m_catchUp, m_set, m_fields.Edit1, m_defaults.Nachholen);
    m_sessionEnd->update();
    LocalDateTime minute = m_clock->now();
    minute.second = 0;
    if (m_overdueMinute != minute) {
        m_overdueMinute = minute;
        checkOverdue();
    }
    // The offset written back; not into the field while it is being typed
    // in, where "1" would become "01" before the "5" of "15" arrives.
    QLineEdit* miField = TabSheet1->mi;
    if (!miField->hasFocus() && miField->text() != qs(m_set.mi)) {
        const QSignalBlocker quiet(miField);
        miField->setText(qs(m_set.mi));
    }
    if (!due)
        return;
    if (m_verifyBusy) {
        m_runAfterVerify = true;
        return;
    }
    if (!m_fields.runInProgress && m_isgross) {
        TCDC* countdown = CDC();
        countdown->exec();
        if (!countdown->cdOK)
            return;
    }
    SaveAusfuehren();
}

void Ttessaro::Button10Click()
{
    FZeitplan()->exec();
    // However the dialog was closed, the mail time follows the schedule.
    const MailTimeSetting mail = mailTimeForSchedule(m_set.edIntervall);
    m_set.EZOpt = mail.EZOpt;
    m_set.uz = mail.uz;
    refreshControls();
    TabSheet6->EZOpt->setEnabled(mail.EZOptEnabled);
    TabSheet6->uz->setEnabled(mail.uzEnabled);
}
