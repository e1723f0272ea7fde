#pragma once
// Ttessaro: the main window of the backup program. It owns the current set
// (a BackupSet as its model; the controls show it), the run log shown in
// Memo2, the window-level fields of the run, the run itself (BackupRun,
// which reports back through this window), the tray icon vtb and the
// timers ETim (start, 300 ms) and Timer1 (scheduler, every
// Scheduler::kCheckIntervalMs; see Timer1Timer).
//
// Creation is FormCreate: the defaults file (defaultsFilePath()), then the
// set named as first argument, and "-i" (exactly, and only after a set)
// selects the one-shot mode, in which ETim makes one run and ends the
// program with exit code 0.
//
// Seams for tests, so that nothing waits for real time or blocks on a box:
// setPauseFunction (the run's 2999 ms pause), setErrorHandler (instead of
// the error box), setPumpHook (called at every event pump of a run),
// setOneShotExit (instead of leaving the event loop), setClock (the run and
// the scheduler), TVinfo::setTickInterval for the questions and
// TCDC::setTickInterval for the countdown.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QIcon>

#include "report/run_log.h"
#include "run/backup_run.h"
#include "run/schedule.h"
#include "sets/backup_set.h"
#include "sets/defaults_file.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class RadioGroup;
class TCDC;
class TFZeitplan;

class Ttessaro : public QMainWindow {
    Q_OBJECT

public:
    // Creates the window and runs FormCreate with the program's arguments
    // (without the program name): [set file [-i]].
    explicit Ttessaro(const QStringList& args, QWidget* parent = nullptr);
    ~Ttessaro() override;

    // ---- controls (objectName = field name) ----
    QLabel* Label12 = nullptr;         // title
    QPushButton* Button5 = nullptr;    // "Dateien jetzt sichern"
    QPushButton* Button15 = nullptr;   // "Sicherung abbrechen"
    QLabel* Label10 = nullptr;         // heading of the selected page
    QTabWidget* ftp = nullptr;         // the page control
    QWidget* TabSheet1 = nullptr;      // "Sichern"
    QWidget* TabSheet4 = nullptr;      // "Log"
    QWidget* TabSheet6 = nullptr;      // "Einstellungen"
    QWidget* TabSheet7 = nullptr;      // "Autostart"
    QWidget* TabSheet5 = nullptr;      // "FTP-Ütra"
    QPlainTextEdit* Memo2 = nullptr;   // the run log
    QLineEdit* Edit1 = nullptr;        // current set file
    QLineEdit* edIntervall = nullptr;  // schedule text
    QPushButton* Button10 = nullptr;   // "Zeitplan": the schedule dialog
    QLineEdit* mi = nullptr;           // minute offset "Zeitversatz in Minuten:"
    QLineEdit* EdZul = nullptr;        // last run
    QLineEdit* edZiel = nullptr;       // actual target of the last run
    RadioGroup* EZOpt = nullptr;       // "Zeitpunkt für eMail"
    QComboBox* uz = nullptr;           // hour of the once-a-day mail
    QProgressBar* pb = nullptr;
    QLineEdit* pro = nullptr;    // FTP transfer: percent
    QLineEdit* total = nullptr;  // FTP transfer: kilobytes
    QStatusBar* sb = nullptr;
    QLabel* sbPanel0 = nullptr;  // panel 0 of sb
    QSystemTrayIcon* vtb = nullptr;
    QTimer* ETim = nullptr;
    QTimer* Timer1 = nullptr;

    // ---- commands ----
    // One run request (from the button, the one-shot mode, and later the
    // scheduler and the end of the session).
    void SaveAusfuehren();
    // Tray notice: balloon with t1 and t2, CR, t3 (when a tray is there) and
    // the tooltip t1, CR LF, t2, CR LF, t3 (always).
    void ShowHint(const QString& t1, const QString& t2, const QString& t3);
    // Sets Label10 to the heading of page `index`.
    void ftpChange(int index);
    // Reads the defaults file into the model; Edit1 takes its "SetName".
    void ReadTessaroIni(const QString& fn);
    // Reads a set into the model (tray notice first) and shows it. A file
    // that is no set is refused: the error is shown (once the window is up),
    // Edit1 is emptied so that no run writes to the file, and the result is
    // false.
    bool Readini(const QString& inif);
    // An error that no run step catches: the application's error box (or
    // the handler given to setErrorHandler).
    void showApplicationError(const QString& text);
    // The program-wide internet switch ([PROG] "MInternet"), applied each
    // time the window is shown, in the one-shot start and after a set is
    // read: on shows the mail and FTP settings (EZOpt, uz, gbemail, gbftp,
    // ETage, EAnz); off unchecks cbmail and cbFTP in the set and hides uz,
    // EZOpt, gbemail and gbftp.
    void ApplyInternetSwitch(bool on);

    // The schedule dialog and the countdown dialog. The program entry
    // creates them once, after the about box, and hands them over here; a
    // window given none creates its own on first use. Both must outlive
    // their use by this window (as children of it they do).
    void useDialogs(TFZeitplan* zeitplan, TCDC* countdown);
    TFZeitplan* FZeitplan();
    TCDC* CDC();

    // ---- state ----
    tessaro::BackupSet& set() { return m_set; }
    tessaro::RunFields& fields() { return m_fields; }
    tessaro::RunLog& runLog() { return m_log; }
    tessaro::BackupRun& run() { return *m_run; }
    const tessaro::ProgramDefaults& programDefaults() const { return m_defaults; }
    bool Machsdirekt() const { return m_Machsdirekt; }
    // The window is shown, not hidden into the tray: decides whether a due
    // schedule shows the countdown first.
    bool isgross() const { return m_isgross; }
    const tessaro::Scheduler& scheduler() const { return m_scheduler; }
    bool trayAnimated() const { return m_trayAnimated; }
    // The tray tooltip as last set by ShowHint (kept also without a tray).
    const QString& hintText() const { return m_hintText; }
    // Copies the model's values into the controls.
    void refreshControls();
    // Byte progress of a transfer in pb, pro ("12,50 %") and total
    // ("512,000kB von 2048,000"); an unknown total counts as 1. Cleared at
    // the end of a transfer: pb 0, pro and total empty.
    void showTransferProgress(std::uint64_t done, std::uint64_t expected);
    void clearTransferProgress();

    // ---- seams ----
    void setPauseFunction(std::function<void(int)> pause) { m_pause = std::move(pause); }
    void setErrorHandler(std::function<void(const QString&)> handler) { m_errorHandler = std::move(handler); }
    void setPumpHook(std::function<void()> hook) { m_pumpHook = std::move(hook); }
    void setOneShotExit(std::function<void()> exitFn) { m_oneShotExit = std::move(exitFn); }
    void setClock(const tessaro::Clock& clock)
    {
        m_run->setClock(clock);
        m_scheduler.setClock(clock);
    }

public slots:
    void Button5Click();
    void Button15Click();
    void ETimTimer();
    // The scheduler's tick. Writes the normalised minute offset back into
    // mi; in the first tick of a due minute: while the window is shown and
    // no run is in progress, the countdown first (a cancelled or closed
    // countdown ends the tick), then SaveAusfuehren. A tick during a run goes
    // to the run's guard without countdown; a hidden window runs at once.
    void Timer1Timer();
    // Shows the schedule dialog modally, then sets the mail time (EZOpt,
    // uz) to go with the schedule, however the dialog was closed.
    void Button10Click();

protected:
    // Hiding the window (into the tray) clears isgross.
    void hideEvent(QHideEvent* event) override;
    // Every showing applies the internet switch.
    void showEvent(QShowEvent* event) override;
    // Minimising clears isgross (a due backup then runs without the
    // countdown) and hides the window into the tray; where there is no tray
    // it stays minimised in the task bar, and restoring it from there sets
    // isgross again.
    void changeEvent(QEvent* event) override;

private:
    class Host;
    friend class Host;

    void buildControls();
    void FormCreate(const QStringList& args);
    void setTrayAnimated(bool animated);
    void setTrayImage(int image);
    void showRunError(const QString& text);
    void animateTray();

    tessaro::BackupSet m_set;
    tessaro::ProgramDefaults m_defaults;
    tessaro::RunFields m_fields;
    tessaro::RunLog m_log;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<tessaro::BackupRun> m_run;
    tessaro::Scheduler m_scheduler;
    QPointer<TFZeitplan> m_FZeitplan;
    QPointer<TCDC> m_CDC;

    bool m_Machsdirekt = false;
    bool m_isgross = true;
    bool m_initial = true;
    bool m_pwillSchliessen = false;
    int m_iconind = 0;
    int m_ftpauszeit = 0;

    std::vector<QIcon> m_trayImages;
    QTimer* m_trayTimer = nullptr;
    bool m_trayAnimated = false;
    QString m_hintText;

    std::function<void(int)> m_pause;
    std::function<void(const QString&)> m_errorHandler;
    std::function<void()> m_pumpHook;
    std::function<void()> m_oneShotExit;
};
