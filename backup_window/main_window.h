#pragma once
// Ttessaro: the main window of the backup program. It owns the current set
// (a BackupSet; the controls show it through one SetBinding), the run log
// shown in Memo2, the window-level fields of the run, the run itself
// (BackupRun, which reports back through this window), the tray icon
// (TrayIcon) and the timers ETim (start, 300 ms) and Timer1 (scheduler,
// every Scheduler::kCheckIntervalMs; see Timer1Timer).
//
// Layout: the title panel (Label12, Button5, Button15), the heading
// Label10, the page control `ftp` with one class per page (save_page.h,
// log_page.h, options_page.h, autostart_page.h; the FTP browser page of
// both programs, ftp/ftp_browser_page.h) and
// the bottom panel (pb, pro, total, the status bar sb). The main menu
// MainMenu1: "Datei" (öffnen, bearbeiten, speichern, Shutdown und
// beenden), "Info", "Daten wiederherstellen".
//
// Creation is FormCreate: the defaults file (defaultsFilePath()), then the
// set named as first argument, and "-i" (exactly, and only after a set)
// selects the one-shot mode, in which ETim makes one run and ends the
// program with the run's exit code (runExitCode: 0 all saved, 1 not made,
// 3 with errors); a set file that is missing, unreadable or no set gets no
// run, its error goes to standard error, and the code is 1. "-m" there
// starts it hidden in the tray (the autostart entries use it), as
// "minimiert starten" does.
//
// The end of the program and of the session (run/session_end.h): the close
// event carries out the close decision FormCloseQuery; "Shutdown und
// beenden" and the tray's quit ask first as shutdownundbeenden1Click() and
// trayQuit() say; the window owns one SessionEnd, answers the session
// manager's commit-data request with it, and brings its lock up to date
// after a set is read, after every run, when the schedule or the last-run
// text changes and on every scheduler tick.
//
// Settings lock: the pages "Sichern", "Einstellungen", "Autostart" and
// "FTP-Ütra" start disabled (they can still be viewed). "bearbeiten"
// unlocks them: at once when the defaults file sets no password, else
// after PasswordInputBox with the password whose hash [PROG]
// "EditPasswortHash" holds (edit_lock.h); a wrong or cancelled password
// changes nothing and shows nothing. "speichern" locks them again, also
// when the save dialog was cancelled (not when writing failed).
//
// While a run works the backup list cannot change (ZS and its add buttons
// are disabled, "öffnen" refuses), since the run walks that list.
//
// Without a notification area (no tray host on the desktop) every place
// that would hide the window into the tray minimises it instead, so the
// window stays reachable from the task bar.
//
// Seams for tests, so that nothing waits for real time or blocks on a box:
// backupDialogs() (qt_backup_dialogs.h) for every dialog and program start,
// setPauseFunction (the run's 2999 ms pause), setErrorHandler (instead of
// the error box), setPumpHook (called at every event pump of a run),
// setOneShotExit (instead of leaving the event loop), setQuitFunction
// (instead of ending the program when the close decision lets the window
// close), setClock (the run and the scheduler), TVinfo::setTickInterval
// for the questions, TCDC::setTickInterval for the countdown and
// TrayIcon::setAvailabilityForTests.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "backup_window/edit_lock.h"
#include "report/run_log.h"
#include "run/backup_run.h"
#include "run/catch_up.h"
#include "run/last_result.h"
#include "run/overdue_warning.h"
#include "run/schedule.h"
#include "run/session_end.h"
#include "sets/backup_set.h"
#include "sets/defaults_file.h"
#include "store/store_verify.h"

class AutostartPage;
class FtpBrowserPage;
class LogPage;
class OptionsPage;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class SavePage;
class SetBinding;
class TCDC;
class TFZeitplan;
class TInfovelor;
class TrayIcon;

class Ttessaro : public QMainWindow {
    Q_OBJECT

public:
    // Creates the window and runs FormCreate with the program's arguments
    // (without the program name): [set file [-i]].
    explicit Ttessaro(const QStringList& args, QWidget* parent = nullptr);
    ~Ttessaro() override;

    // Page indexes of `ftp`.
    static constexpr int kSavePage = 0;
    static constexpr int kLogPage = 1;
    static constexpr int kOptionsPage = 2;
    static constexpr int kAutostartPage = 3;
    static constexpr int kFtpPage = 4;

    // ---- controls (objectName = field name)
    QLabel* Label12 = nullptr;        // title
    QPushButton* Button5 = nullptr;   // "Dateien jetzt sichern"
    QPushButton* Button15 = nullptr;  // "Sicherung abbrechen"
    QLabel* Label10 = nullptr;        // heading of the selected page
    QTabWidget* ftp = nullptr;        // the page control
    SavePage* TabSheet1 = nullptr;        // "Sichern"
    LogPage* TabSheet4 = nullptr;         // "Log"
    OptionsPage* TabSheet6 = nullptr;     // "Einstellungen"
    AutostartPage* TabSheet7 = nullptr;   // "Autostart"
    FtpBrowserPage* TabSheet5 = nullptr;  // "FTP-Ütra" (ftp/ftp_browser_page.h)
    QProgressBar* pb = nullptr;
    QLineEdit* pro = nullptr;    // FTP transfer: percent
    QLineEdit* total = nullptr;  // FTP transfer: kilobytes
    QStatusBar* sb = nullptr;
    QLabel* sbPanel0 = nullptr;  // panel 0 of sb
    // The SAVE step's progress (files and bytes of the counted total,
    // percent, time left) at the right of sb, shown only during SAVE; pb
    // shows its percent meanwhile.
    QLabel* Fortschritt = nullptr;
    TrayIcon* tray = nullptr;    // vtb and the tray menu
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* ffnen1 = nullptr;               // "öffnen"
    QAction* bearbeiten1 = nullptr;          // "bearbeiten"
    QAction* speichern1 = nullptr;           // "speichern"
    QAction* Sicherungprfen1 = nullptr;      // "Sicherung prüfen"
    QAction* Shutdownundbeenden1 = nullptr;  // "Shutdown und beenden"
    QAction* Info1 = nullptr;                // "Info"
    QAction* Datenwiederherstellen1 = nullptr;  // "Daten wiederherstellen"
    QTimer* ETim = nullptr;
    QTimer* Timer1 = nullptr;

    // ---- commands
    // One run request (from the button, the one-shot mode, the scheduler).
    void SaveAusfuehren();
    // Tray notice: balloon and tooltip (TrayIcon::ShowHint).
    void ShowHint(const QString& t1, const QString& t2, const QString& t3);
    // Sets Label10 to the heading of page `index`.
    void ftpChange(int index);
    // Reads the defaults file into the set; Edit1 takes its "SetName", and
    // the settings password comes from [PROG] "EditPasswortHash".
    void ReadTessaroIni(const QString& fn);
    // Reads a set into the model (tray notice first) and shows it; the
    // result is tessaro::Readini's. A file that is no set (error Invalid) is
    // refused: the error is shown (once the window is up) and Edit1 is
    // emptied so that no run writes to the file. A missing or unreadable
    // file leaves the defaults in the controls, a new set to be saved.
    tessaro::Status Readini(const QString& inif);
    // An error that no run step catches: the application's error box (or
    // the handler given to setErrorHandler).
    void showApplicationError(const QString& text);
    // The program-wide internet switch ([PROG] "MInternet"), applied each
    // time the window is shown, in the one-shot start and after a set is
    // read: on shows EZOpt, uz, gbemail, gbftp, ETage, EAnz and the page
    // "FTP-Ütra"; off unchecks cbmail and cbFTP and hides uz, EZOpt,
    // gbemail, gbftp and the page "FTP-Ütra".
    void ApplyInternetSwitch(bool on);

    // The about box, the schedule dialog and the countdown dialog. The
    // program entry creates them once, in this order after the window, and
    // hands them over here; a window given none creates its own on first
    // use. They must outlive their use by this window (as its children
    // they do).
    void useDialogs(TInfovelor* about, TFZeitplan* zeitplan, TCDC* countdown);
    TInfovelor* Infovelor();
    TFZeitplan* FZeitplan();
    TCDC* CDC();

    // ---- state
    tessaro::BackupSet& set() { return m_set; }
    tessaro::RunFields& fields() { return m_fields; }
    tessaro::RunLog& runLog() { return m_log; }
    tessaro::BackupRun& run() { return *m_run; }
    SetBinding& binding() { return *m_binding; }
    const tessaro::ProgramDefaults& programDefaults() const { return m_defaults; }
    const tessaro::SettingsEditPassword& settingsEditPassword() const { return m_editPassword; }
    bool Machsdirekt() const { return m_Machsdirekt; }
    // Started with "-m": hidden in the tray after the start.
    bool startMinimized() const { return m_startMinimized; }
    tessaro::SessionEnd& sessionEnd() { return *m_sessionEnd; }
    // The window is shown, not hidden into the tray: decides whether a due
    // schedule shows the countdown first.
    bool isgross() const { return m_isgross; }
    bool pwillSchliessen() const { return m_pwillSchliessen; }
    bool settingsLocked() const;
    const tessaro::Scheduler& scheduler() const { return m_scheduler; }
    // The overdue warning as last decided (empty: none; see checkOverdue).
    const QString& overdueWarning() const { return m_overdueText; }
    // What the last "Sicherung prüfen" came to (nullopt before the first,
    // or when the store was not found or a run held it).
    const std::optional<tessaro::VerifySummary>& lastVerify() const { return m_lastVerify; }
    bool trayAnimated() const;
    // The tray tooltip as last set by ShowHint (kept also without a tray).
    const QString& hintText() const;
    // Shows the set and the run's fields (Edit1, edZiel) in the controls.
    void refreshControls();
    // Byte progress of a transfer in pb, pro ("12,50 %") and total
    // ("512,000kB von 2048,000"); an unknown total counts as 1. Cleared at
    // the end of a transfer: pb 0, pro and total empty.
    void showTransferProgress(std::uint64_t done, std::uint64_t expected);
    void clearTransferProgress();

    // The program "tessarorest" beside this one (with ".exe" on Windows).
    static QString restoreProgramPath();

    // ---- seams
    void setPauseFunction(std::function<void(int)> pause) { m_pause = std::move(pause); }
    void setErrorHandler(std::function<void(const QString&)> handler) { m_errorHandler = std::move(handler); }
    void setPumpHook(std::function<void()> hook) { m_pumpHook = std::move(hook); }
    // Ends the one-shot mode with its exit code.
    void setOneShotExit(std::function<void(int)> exitFn) { m_oneShotExit = std::move(exitFn); }
    void setQuitFunction(std::function<void()> quit) { m_quit = std::move(quit); }
    // "Verbindung testen": connects with the FTP settings of `set` and
    // returns the text to show (the session stays open). Replaceable for
    // tests; the default uses the FTP session of the run through the page
    // "FTP-Ütra".
    using FtpConnectionTest = std::function<QString(const tessaro::BackupSet& set)>;
    void setFtpConnectionTest(FtpConnectionTest test) { m_ftpConnectionTest = std::move(test); }
    // The clock of the run, the scheduler, the catch-up, the overdue
    // warning and the end of the session.
    void setClock(const tessaro::Clock& clock);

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
    // With [PROG] "Nachholen" a missed run (run/catch_up.h) is offered in
    // the first tick after the start or a wake-up, the same way. While
    // "Sicherung prüfen" works, a due run waits for its end. About once a
    // minute it also runs checkOverdue.
    //
    // Shows the schedule dialog modally, then sets the mail time (EZOpt,
    // uz) to go with the schedule, however the dialog was closed.
    void Button10Click();
    // "Verbindung testen" in gbftp.
    void Button11Click();
    // "öffnen": the open dialog; a chosen set goes into Edit1 and is read.
    // The heading is refreshed either way.
    void ffnen1Click();
    // "bearbeiten": the settings lock (see above).
    void bearbeiten1Click();
    // "speichern": the save dialog with Edit1 proposed; a chosen name goes
    // into Edit1 and the set is written there; then the pages are locked
    // (not when writing failed: the error is shown and they stay open).
    void speichern1Click();
    // "Sicherung prüfen": checks every version file and copy of the set's
    // target (store/store_verify.h) on the page "Log" with the progress
    // bar; "Sicherung abbrechen" stops it. Every fault and the summary go
    // into the log, the summary into the status line. "Dateien jetzt
    // sichern" waits meanwhile; a scheduled run that falls due starts right
    // after the check.
    void Sicherungprfen1Click();
    // The overdue warning ([PROG] "WarnTage", run/overdue_warning.h) for
    // the current set: the title "tessaro - " + the warning while it holds,
    // a warning balloon at start and once a day, with the mail report on
    // the warning mail once a day (tried at most once a day by this
    // program). Nothing in the one-shot mode or with the setting off.
    // Called after a set is read, after every run and from the scheduler's
    // tick once a minute.
    void checkOverdue();
    // The state of the set where people look (run/last_result.h): the
    // tray's still picture and tooltip lines, the state block of the page
    // "Sichern" and the window title, from the last result in the set's
    // status, the overdue warning and the next run of the schedule. With
    // `balloon` (at the end of a run) also a balloon with the result.
    // Called after a set is read, at the end of every run, when the
    // schedule changes and from the scheduler's tick once a minute.
    void showLastResult(bool balloon = false);
    // What showLastResult last showed.
    const tessaro::ResultView& resultView() const { return m_view; }
    // "Shutdown und beenden": asks "Soll Tessaro wirklich beendet werden?";
    // OK sets pwillSchliessen and asks the window to close. Settings
    // changed and not saved are asked about first (this and the tray's
    // quit): "Ja" saves them ("speichern"; a cancelled or failed save keeps
    // the program running), "Nein" quits without, "Abbrechen" stays.
    void shutdownundbeenden1Click();
    // "Info": the about box.
    void Info1Click();
    // "Daten wiederherstellen": starts tessarorest beside this program with
    // the set path as its argument, without a shell and without waiting (a
    // program that cannot be started is named in the status line).
    void Datenwiederherstellen1Click();
    // The tray menu.
    void Tessaroanzeigen1Click();
    void Tessaroverbergen1Click();
    void Tessaroherunterfahrenundbeenden1Click();

public:
    // The close decision with its effects (showing from the tray, the busy
    // message, hiding into the tray); true when the window may close.
    bool FormCloseQuery();

protected:
    // The close decision (FormCloseQuery); a window that may close ends
    // the program.
    void closeEvent(QCloseEvent* event) override;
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
    class Session;
    friend class Session;

    void buildControls();
    void buildMenus();
    void FormCreate(const QStringList& args);
    void setSettingsLocked(bool locked);
    void setBackupListFrozen(bool frozen);
    void noteRunForWarning();
    void showFromTray();
    void hideToTray();
    void showRunError(const QString& text);
    void showErrorWhenUp(const QString& text);
    void quit(const tessaro::QuitDecision& decision);
    tessaro::SessionEndFacts sessionEndFacts() const;
    QString defaultFtpConnectionTest(const tessaro::BackupSet& set);
    void attachFtpPage();

    tessaro::BackupSet m_set;
    tessaro::ProgramDefaults m_defaults;
    tessaro::SettingsEditPassword m_editPassword;
    tessaro::RunFields m_fields;
    tessaro::RunLog m_log;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<tessaro::BackupRun> m_run;
    tessaro::Scheduler m_scheduler;
    tessaro::CatchUp m_catchUp;
    tessaro::OverdueWatch m_overdue;
    const tessaro::Clock* m_clock = &tessaro::systemClock();
    std::optional<tessaro::LocalDateTime> m_overdueMinute;  // of the last check from the tick
    tessaro::LocalDateTime m_warnMailTriedOn;
    QString m_overdueText;
    tessaro::ResultView m_view;
    bool m_verifyBusy = false;
    bool m_saveProgressShown = false;  // pb belongs to the SAVE progress
    bool m_settingsChanged = false;    // edited in the unlocked pages since the set was read or saved
    bool m_runAfterVerify = false;
    std::optional<tessaro::VerifySummary> m_lastVerify;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<tessaro::SessionEnd> m_sessionEnd;
    SetBinding* m_binding = nullptr;
    QPointer<TInfovelor> m_about;
    QPointer<TFZeitplan> m_FZeitplan;
    QPointer<TCDC> m_CDC;

    bool m_Machsdirekt = false;
    bool m_startMinimized = false;
    bool m_isgross = true;
    bool m_initial = true;
    bool m_pwillSchliessen = false;
    int m_ftpauszeit = 0;
    int m_requestDepth = 0;  // SaveAusfuehren calls in progress (nested ones are refused by the run)
    bool m_runAfterBrowser = false;  // a run was requested while the FTP page held the session

    std::function<void(int)> m_pause;
    std::function<void(const QString&)> m_errorHandler;
    std::function<void()> m_pumpHook;
    std::function<void(int)> m_oneShotExit;
    std::function<void()> m_quit;
    FtpConnectionTest m_ftpConnectionTest;
};
