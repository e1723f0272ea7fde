#include "backup_window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "backup_window/countdown_dialog.h"
#include "backup_window/qt_radio_group.h"
#include "backup_window/question_dialog.h"
#include "backup_window/schedule_dialog.h"
#include "sets/set_file.h"
#include "system/host.h"

using namespace tessaro;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Headings of the pages, by page index.
const char* const kHeadings[] = {"Sicherungs-Einstellungen", "Log ansehen", "Einstellungen",
                                 "Autostart Einstellungen", "FTP-Übertragung"};

constexpr int kLogPage = 1;

// The tray pictures: image 0 and 2..4 are the frames of the animation,
// image 1 the still icon.
std::vector<QIcon> makeTrayImages()
{
    std::vector<QIcon> images;
    for (int i = 0; i < 5; ++i) {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 128));
        p.drawEllipse(2, 2, 28, 28);
        if (i != 1) {
            p.setBrush(QColor(255, 200, 0));
            p.drawPie(4, 4, 24, 24, (i * 90) * 16, 90 * 16);
        } else {
            p.setBrush(Qt::white);
            p.drawEllipse(11, 11, 10, 10);
        }
        images.emplace_back(pm);
    }
    return images;
}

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
    void setTrayAnimated(bool animated) override { m_w.setTrayAnimated(animated); }
    void setTrayImage(int image) override { m_w.setTrayImage(image); }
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
        if (busy) {
            m_w.pb->setRange(0, 0);
        } else {
            m_w.pb->setRange(0, 100);
        }
    }
    void setProgressPosition(int percent) override { m_w.pb->setValue(percent); }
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

Ttessaro::Ttessaro(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    buildControls();
    m_host = std::make_unique<Host>(*this);
    m_run = std::make_unique<BackupRun>(m_set, m_fields, m_log, *m_host);
    m_log.onAppend = [this](const std::string& line) { Memo2->appendPlainText(qs(line)); };
    m_log.onClear = [this] { Memo2->clear(); };
    m_oneShotExit = [] { QCoreApplication::exit(0); };

    FormCreate(args);
}

Ttessaro::~Ttessaro()
{
    m_log.onAppend = nullptr;
    m_log.onClear = nullptr;
}

void Ttessaro::buildControls()
{
    setObjectName("tessaro");
    setWindowTitle("tessaro");

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    // Title panel.
    auto* titlePanel = new QWidget(central);
    titlePanel->setObjectName("Panel1");
    auto* titleRow = new QHBoxLayout(titlePanel);
    Label12 = new QLabel("tessaro \u2013 Velor", titlePanel);
    Label12->setObjectName("Label12");
    QFont titleFont = Label12->font();
    titleFont.setPointSize(20);
    titleFont.setBold(true);
    Label12->setFont(titleFont);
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
    headingFont.setPointSize(14);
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
    const auto page = [this](const char* name, const char* caption) {
        auto* w = new QWidget(ftp);
        w->setObjectName(name);
        ftp->addTab(w, caption);
        return w;
    };
    TabSheet1 = page("TabSheet1", "Sichern");
    TabSheet4 = page("TabSheet4", "Log");
    TabSheet6 = page("TabSheet6", "Einstellungen");
    TabSheet7 = page("TabSheet7", "Autostart");
    TabSheet5 = page("TabSheet5", "FTP-Ütra");
    layout->addWidget(ftp, 1);

    // Page "Sichern": the fields of the set the run needs so far.
    auto* setGroup = new QGroupBox("Sicherungs-Set", TabSheet1);
    auto* setForm = new QFormLayout(setGroup);
    Edit1 = new QLineEdit(setGroup);
    Edit1->setObjectName("Edit1");
    Edit1->setReadOnly(true);
    Edit1->setToolTip("Name des Sicherungssets");
    setForm->addRow("Datei:", Edit1);
    auto* settingsGroup = new QGroupBox("Einstellungen", TabSheet1);
    auto* settingsForm = new QFormLayout(settingsGroup);
    edIntervall = new QLineEdit(settingsGroup);
    edIntervall->setObjectName("edIntervall");
    Button10 = new QPushButton("Zeitplan", settingsGroup);
    Button10->setObjectName("Button10");
    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->addWidget(edIntervall, 1);
    scheduleRow->addWidget(Button10);
    settingsForm->addRow("Intervall:", scheduleRow);
    mi = new QLineEdit(settingsGroup);
    mi->setObjectName("mi");
    mi->setMaximumWidth(60);
    settingsForm->addRow("Zeitversatz in Minuten:", mi);
    EdZul = new QLineEdit(settingsGroup);
    EdZul->setObjectName("EdZul");
    settingsForm->addRow("zuletzt:", EdZul);
    edZiel = new QLineEdit(settingsGroup);
    edZiel->setObjectName("edZiel");
    edZiel->setReadOnly(true);
    settingsForm->addRow("tatsächl. Ziellaufw.:", edZiel);
    auto* page0 = new QVBoxLayout(TabSheet1);
    page0->addWidget(setGroup);
    page0->addWidget(settingsGroup);
    page0->addStretch();
    connect(EdZul, &QLineEdit::textEdited, this, [this](const QString& t) { m_set.EdZul = t.toStdString(); });
    connect(edIntervall, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_set.edIntervall = t.toStdString(); });
    connect(mi, &QLineEdit::textEdited, this, [this](const QString& t) { m_set.mi = t.toStdString(); });
    connect(Button10, &QPushButton::clicked, this, &Ttessaro::Button10Click);

    // Page "Einstellungen": the mail time (the mail settings come with the
    // mail report).
    EZOpt = new RadioGroup("Zeitpunkt für eMail", {"mit jeder Sicherung", "ein mal am Tag um:"}, TabSheet6);
    EZOpt->setObjectName("EZOpt");
    uz = new QComboBox(TabSheet6);
    uz->setObjectName("uz");
    uz->setEditable(true);
    uz->setInsertPolicy(QComboBox::NoInsert);
    for (int h = 0; h < 24; ++h)
        uz->addItem(QString("%1").arg(h, 2, 10, QChar('0')));
    auto* mailTimeRow = new QHBoxLayout;
    mailTimeRow->addWidget(EZOpt);
    mailTimeRow->addWidget(uz, 0, Qt::AlignBottom);
    mailTimeRow->addStretch();
    auto* page2 = new QVBoxLayout(TabSheet6);
    page2->addLayout(mailTimeRow);
    page2->addStretch();
    connect(EZOpt, &RadioGroup::clicked, this, [this](int index) { m_set.EZOpt = index; });
    connect(uz, &QComboBox::editTextChanged, this, [this](const QString& t) { m_set.uz = t.toStdString(); });

    // Page "Log".
    Memo2 = new QPlainTextEdit(TabSheet4);
    Memo2->setObjectName("Memo2");
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* page1 = new QVBoxLayout(TabSheet4);
    page1->addWidget(Memo2);

    // Bottom panel.
    auto* bottom = new QWidget(central);
    bottom->setObjectName("Panel2");
    auto* bottomRow = new QHBoxLayout(bottom);
    pb = new QProgressBar(bottom);
    pb->setObjectName("pb");
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);
    pro = new QLineEdit(bottom);
    pro->setObjectName("pro");
    pro->setReadOnly(true);
    pro->setMaximumWidth(50);
    total = new QLineEdit(bottom);
    total->setObjectName("total");
    total->setReadOnly(true);
    total->setMaximumWidth(80);
    sb = new QStatusBar(bottom);
    sb->setObjectName("sb");
    sb->setSizeGripEnabled(false);
    sbPanel0 = new QLabel(sb);
    sbPanel0->setObjectName("sbPanel0");
    sbPanel0->setMinimumWidth(400);
    sb->addWidget(sbPanel0, 1);
    bottomRow->addWidget(pb);
    bottomRow->addWidget(pro);
    bottomRow->addWidget(total);
    bottomRow->addWidget(sb, 1);
    layout->addWidget(bottom);

    setCentralWidget(central);
    resize(810, 532);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(Button5, &QPushButton::clicked, this, &Ttessaro::Button5Click);
    connect(Button15, &QPushButton::clicked, this, &Ttessaro::Button15Click);
    connect(ftp, &QTabWidget::currentChanged, this, &Ttessaro::ftpChange);

    // Tray icon.
    m_trayImages = makeTrayImages();
    vtb = new QSystemTrayIcon(this);
    vtb->setObjectName("vtb");
    vtb->setIcon(m_trayImages[1]);
    setWindowIcon(m_trayImages[1]);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        vtb->show();
    connect(vtb, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            m_isgross = true;
            showNormal();
            activateWindow();
        }
    });
    m_trayTimer = new QTimer(this);
    m_trayTimer->setInterval(250);
    connect(m_trayTimer, &QTimer::timeout, this, &Ttessaro::animateTray);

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

void Ttessaro::FormCreate(const QStringList& args)
{
    m_fields.HabGesichert = false;
    m_initial = true;
    m_isgross = true;
    m_iconind = 0;
    setTrayAnimated(false);
    setTrayImage(1);
    m_ftpauszeit = 0;
    m_pwillSchliessen = false;
    m_fields.runInProgress = false;

    ShowHint("Tessaro", "wartend....", qs(m_fields.edZiel));
    ReadTessaroIni(qs(defaultsFilePath()));

    if (!args.isEmpty() && !args[0].isEmpty()) {
        // Known before the set is read, so that its error goes where a
        // one-shot process shows errors.
        m_Machsdirekt = args.size() > 1 && args[1] == "-i";
        if (m_Machsdirekt)
            Timer1->stop();  // no scheduled run in a one-shot process
        m_fields.Edit1 = args[0].toStdString();
        Readini(args[0]);
    }

    // Settings lock: everything but the log is read-only at start. A
    // disabled page can still be selected and viewed.
    TabSheet1->setEnabled(false);
    TabSheet6->setEnabled(false);
    TabSheet7->setEnabled(false);
    TabSheet5->setEnabled(false);

    ftp->setCurrentIndex(0);
    ftpChange(0);
    refreshControls();
}

void Ttessaro::ReadTessaroIni(const QString& fn)
{
    (void)tessaro::ReadTessaroIni(m_set, m_defaults, fn.toStdString());
    m_fields.Edit1 = m_defaults.SetName;
    refreshControls();
}

bool Ttessaro::Readini(const QString& inif)
{
    ShowHint("Tessaro", "Datensicherung  wartend...", inif);
    const Status read = tessaro::Readini(m_set, inif.toStdString());
    const bool refused = !read && read.error().code == ErrorCode::Invalid;
    if (refused) {
        // Not a set: never taken as the set, so no run writes into it.
        m_fields.Edit1.clear();
        const QString text = qs(read.error().describe());
        QTimer::singleShot(0, this, [this, text] { showApplicationError(text); });
    }
    // A set read while the window is shown must not bring mail or FTP back
    // until the next showing.
    tessaro::ApplyInternetSwitch(m_set, m_defaults.MInternet);
    refreshControls();
    return !refused;
}

void Ttessaro::ApplyInternetSwitch(bool on)
{
    tessaro::ApplyInternetSwitch(m_set, on);
    EZOpt->setVisible(on);
    uz->setVisible(on);
    // The mail and FTP groups and the version counts, where this window has
    // them.
    for (const char* name : {"gbemail", "gbftp"}) {
        if (auto* group = findChild<QWidget*>(name))
            group->setVisible(on);
    }
    if (on) {
        for (const char* name : {"ETage", "EAnz"}) {
            if (auto* edit = findChild<QWidget*>(name))
                edit->setVisible(true);
        }
    }
    refreshControls();
}

void Ttessaro::showEvent(QShowEvent* event)
{
    ApplyInternetSwitch(m_defaults.MInternet);
    QMainWindow::showEvent(event);
}

void Ttessaro::refreshControls()
{
    Edit1->setText(qs(m_fields.Edit1));
    if (edIntervall->text() != qs(m_set.edIntervall))
        edIntervall->setText(qs(m_set.edIntervall));
    if (mi->text() != qs(m_set.mi))
        mi->setText(qs(m_set.mi));
    EZOpt->setItemIndex(m_set.EZOpt);
    if (uz->currentText() != qs(m_set.uz))
        uz->setEditText(qs(m_set.uz));
    if (EdZul->text() != qs(m_set.EdZul))
        EdZul->setText(qs(m_set.EdZul));
    edZiel->setText(qs(m_fields.edZiel));
}

void Ttessaro::ftpChange(int index)
{
    if (index >= 0 && index < static_cast<int>(std::size(kHeadings)))
        Label10->setText(kHeadings[index]);
}

void Ttessaro::ShowHint(const QString& t1, const QString& t2, const QString& t3)
{
    m_hintText = t1 + "\r\n" + t2 + "\r\n" + t3;
    vtb->setToolTip(m_hintText);
    if (vtb->isVisible() && QSystemTrayIcon::supportsMessages())
        vtb->showMessage(t1, t2 + "\r" + t3, QSystemTrayIcon::Information, 5000);
}

void Ttessaro::setTrayAnimated(bool animated)
{
    m_trayAnimated = animated;
    if (animated) {
        if (!m_trayTimer->isActive())
            m_trayTimer->start();
    } else {
        m_trayTimer->stop();
    }
}

void Ttessaro::setTrayImage(int image)
{
    if (image >= 0 && image < static_cast<int>(m_trayImages.size())) {
        m_iconind = image;
        vtb->setIcon(m_trayImages[static_cast<std::size_t>(image)]);
    }
}

void Ttessaro::animateTray()
{
    int next = (m_iconind + 1) % static_cast<int>(m_trayImages.size());
    if (next == 1)
        next = 2;  // image 1 is the still icon
    setTrayImage(next);
}

void Ttessaro::showTransferProgress(std::uint64_t done, std::uint64_t expected)
{
    const TransferProgressText t = transferProgressText(done, expected);
    // The bar counts in int: large files are shown in steps of `unit` bytes.
    std::uint64_t unit = 1;
    while (t.maximum / unit > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        unit *= 1024;
    const int maximum = static_cast<int>(t.maximum / unit);
    pb->setRange(0, maximum);
    pb->setValue(static_cast<int>(std::min(t.position / unit, static_cast<std::uint64_t>(maximum))));
    pro->setText(qs(t.pro));
    total->setText(qs(t.total));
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

void Ttessaro::showApplicationError(const QString& text)
{
    if (m_errorHandler) {
        m_errorHandler(text);
    } else if (m_Machsdirekt) {
        // Nobody may be there to close a box; the one-shot mode must end.
        std::fprintf(stderr, "tessaro: %s\n", text.toLocal8Bit().constData());
    } else {
        QMessageBox::critical(this, "tessaro", text);
    }
}

void Ttessaro::SaveAusfuehren()
{
    m_run->SaveAusfuehren();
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
            Memo2->appendPlainText(qs(line));
            std::fprintf(stdout, "%s\n", line.c_str());
            std::fflush(stdout);
        };
        // Also when the window was never shown (no display, hidden start).
        ApplyInternetSwitch(m_defaults.MInternet);
        // A set file that was refused (Edit1 emptied) gets no run.
        if (!m_fields.Edit1.empty())
            SaveAusfuehren();
        m_oneShotExit();
        return;
    }
    if (m_set.cbkl) {
        ETim->stop();
        m_isgross = false;
        // Without a tray there would be no way back to a hidden window.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            hide();
        else
            showMinimized();
    }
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
            // Hidden from the tray only when there is a tray to come back
            // from; hiding inside the state change confuses some window
            // managers, so it waits for the event loop.
            if (QSystemTrayIcon::isSystemTrayAvailable()) {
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

void Ttessaro::useDialogs(TFZeitplan* zeitplan, TCDC* countdown)
{
    m_FZeitplan = zeitplan;
    m_CDC = countdown;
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
    const bool due = m_scheduler.check(m_set);
    // The offset written back; not into the field while it is being typed
    // in, where "1" would become "01" before the "5" of "15" arrives.
    if (!mi->hasFocus() && mi->text() != qs(m_set.mi))
        mi->setText(qs(m_set.mi));
    if (!due)
        return;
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
    EZOpt->setEnabled(mail.EZOptEnabled);
    uz->setEnabled(mail.uzEnabled);
}
