#pragma once
// The end of the program and of the desktop session, free of any window:
// the close decision (FormCloseQuery), the two quit commands, whether a
// daily backup is due before the session may end, the lock that keeps the
// computer on while it is, and the end-of-session query (WMQueryEndSession)
// that runs it.
//
// How the main window uses this:
// - Its close event asks FormCloseQuery(flags) and carries the decision out
//   in the order of its fields (show from the tray, the busy message box,
//   hide to the tray, close), then sets its flags to afterClose(...).
// - "Shutdown und beenden" and the tray's "Tessaro herunterfahren und
//   beenden" ask shutdownundbeenden1Click() / trayQuit(isgross): when
//   `ask`, the box kQuitQuestion (caption "schliessen", OK and Cancel)
//   first; on OK (or without the question) pwillSchliessen = true and
//   close(), which goes through the close decision.
// - It owns one SessionEnd and implements SessionWindow for it. It calls
//   SessionEnd::update() after reading a set, after every run, when the
//   schedule or the last-run text changes and on every scheduler tick, so
//   the logind lock is held exactly while a daily backup is due.
// - Qt's QGuiApplication::commitDataRequest(QSessionManager& m), connected
//   with Qt::DirectConnection, calls answerSessionManager(sessionEnd, m).
//   The window gives SessionEnd a runLater (QTimer::singleShot(0, ...)):
//   the session manager hears an answer only when the request handler
//   returns, so a due backup is not run inside it; the logout is cancelled
//   at once (allowsInteraction(), cancel(), release()) and the backup runs
//   right after, from the event loop. While it works the logind lock keeps
//   the computer on; once it is done the user logs out again, which then
//   goes through. On Windows the WM_QUERYENDSESSION handler calls
//   WMQueryEndSession with a query whose cancel() does nothing, without a
//   runLater: the backup runs inside the handler, Windows waits and shows
//   the block reason, and the answer is the message's result.
// Everything runs on the window's thread; without a runLater
// WMQueryEndSession returns only when the backup it started has ended (the
// window pumps events meanwhile).

#include <functional>
#include <string>
#include <string_view>

#include "sets/backup_set.h"
#include "system/clock.h"
#include "system/power.h"

namespace tessaro {

namespace sessiontext {
inline constexpr const char* kBusy = "Tessaro sichert gerade Daten und sollte nicht beendet werden!";
inline constexpr const char* kCloseCaption = "schliessen";
inline constexpr const char* kQuitQuestion = "Soll Tessaro wirklich beendet werden?";
inline constexpr const char* kNotSaved = "Tessaro hat Ihre Daten noch nicht gesichert!";
}  // namespace sessiontext

// ---- the close decision and the quit commands ----

// The main window's flags the close decision reads and changes.
struct CloseFlags {
    bool runInProgress = false;    // as the close decision sees it: Button5 is disabled
    bool isgross = true;           // the window is shown (not in the tray)
    bool pwillSchliessen = false;  // the user asked to quit
};

// What the close decision does, in the order of the fields.
struct CloseDecision {
    bool showFromTray = false;  // show the window from the tray, isgross = true
    bool busyMessage = false;   // box kBusy, caption "schliessen", OK only; then pwillSchliessen = false
    bool hideToTray = false;    // isgross = false, hide the window into the tray
    bool mayClose = false;      // the window closes and the program ends
    bool operator==(const CloseDecision&) const = default;
};

// FormCloseQuery:
//   run   shown  quit  -> outcome
//   yes   no     any   -> show from the tray, busy message, pwillSchliessen cleared; stays open
//   yes   yes    any   -> hide to the tray; pwillSchliessen kept
//   no    no     any   -> closes
//   no    yes    yes   -> closes
//   no    yes    no    -> hide to the tray
CloseDecision FormCloseQuery(const CloseFlags& flags);
// The flags once `decision` has been carried out.
CloseFlags afterClose(CloseFlags flags, const CloseDecision& decision);

// A quit command: ask kQuitQuestion first (OK and Cancel; Cancel ends the
// command), then set pwillSchliessen and ask the window to close.
struct QuitDecision {
    bool ask = false;
    bool operator==(const QuitDecision&) const = default;
};
// "Shutdown und beenden" of the main menu: always asks.
QuitDecision shutdownundbeenden1Click();
// "Tessaro herunterfahren und beenden" of the tray menu: asks only while
// the window is shown.
QuitDecision trayQuit(bool isgross);

// ---- the daily backup at the end of the session ----

// What the end of the session reads from the window.
struct SessionEndFacts {
    bool HabGesichert = false;  // a run has completed since the program started
    std::string edIntervall;    // schedule text
    // The last run that saved (lastSavedStamp, run/set_status.h): "-----"
    // or "dd.mm.yyyy hh:mm:ss". A run that saved nothing (no usable target,
    // stopped) does not make the day's backup.
    std::string lastSaved;
};

// The facts of the set `setFile` as the window holds it: the last run that
// saved from the set's status, or its "Last=" while the status has none.
SessionEndFacts sessionEndFactsFor(bool HabGesichert, const BackupSet& set, const std::string& setFile);

enum class SessionEndBackup {
    AlreadySaved,  // a run has completed since start: the close decision answers
    NotDaily,      // the schedule does not begin with "täglich": the close decision answers
    DoneToday,     // the last run is from today (or later): the session may end
    Due,           // run the backup, then the session may end
};

// Which case `facts` are at `now`. A last-run text that is empty or no date
// counts as "never" (as the run itself takes it), so the backup is due.
SessionEndBackup sessionEndBackup(const SessionEndFacts& facts, const LocalDateTime& now);
inline bool dailyBackupDueAtSessionEnd(const SessionEndFacts& facts, const LocalDateTime& now)
{
    return sessionEndBackup(facts, now) == SessionEndBackup::Due;
}

// What the end of the session needs from the main window.
class SessionWindow {
public:
    virtual ~SessionWindow() = default;
    virtual SessionEndFacts sessionEndFacts() const = 0;
    // runInProgress of the run (not Button5).
    virtual bool runInProgress() const = 0;
    // The close decision with its effects; true: the window may close.
    virtual bool closeQuery() = 0;
    // Shows the window from the tray for the backup; isgross stays as it is.
    virtual void showForBackup() = 0;
    // Selects the page "Log" and updates the heading.
    virtual void selectLogPage() = 0;
    // The normal run entry (SaveAusfuehren); returns when the run has ended.
    virtual void runBackup() = 0;
};

// One end-of-session query of the session manager.
class SessionEndQuery {
public:
    virtual ~SessionEndQuery() = default;
    // The session must not end now (Qt: QSessionManager::cancel()).
    virtual void cancel() = 0;
};

// Where end-of-session queries come from: the session manager (through the
// window), or a test. The handler answers true when the session may end.
class SessionEndSource {
public:
    using Handler = std::function<bool(SessionEndQuery&)>;
    virtual ~SessionEndSource() = default;
    virtual void setHandler(Handler handler) = 0;
};

class SessionEnd {
public:
    // `window` and `clock` must outlive this object. The power control is
    // powerControl() at each use (a test installs a fake there).
    explicit SessionEnd(SessionWindow& window, const Clock& clock = systemClock());
    ~SessionEnd();
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Holds the lock against switching off and standby (reason
    // kNotSaved) while a daily backup is due, and lets go of it as soon
    // as none is. Does nothing while the state is unchanged; a lock the
    // host refused is asked for again after kRetrySeconds or when the
    // state changes.
    void update();
    bool lockHeld() const { return m_held; }
    static constexpr long kRetrySeconds = 300;

    // The end-of-session query; true: the session may end.
    //  1. the close decision gives the first answer (it may hide the window);
    //  2. a run has completed since start, or
    //  3. the schedule is not daily: that answer stands;
    //  4. the last run is from today: the session may end;
    //  5. otherwise the backup is due: the window is shown, the query is
    //     cancelled (the session must not end under the run) and, where the
    //     host shows one, the block reason kNotSaved registered;
    //  6. page "Log", then a backup run through the normal run entry;
    //  7. the block reason is removed and the lock brought up to date;
    //  8. the session may end.
    // With a runLater, steps 6 and 7 are handed to it after step 5 and the
    // answer is false at once (the query has been cancelled); a query while
    // that backup waits or works is answered as one during a run. The
    // backup is skipped when, by the time it would start, it is no longer
    // due.
    // A run already in progress when a backup is due is not cut off: the
    // window is shown on the page "Log", the query cancelled, the answer is
    // false, and the user ends the session again once the run is done.
    bool WMQueryEndSession(SessionEndQuery& query);

    // Where the backup of a query runs when not inside the query: `runLater`
    // calls the function it is given soon, from the event loop. Empty: the
    // backup runs inside WMQueryEndSession.
    using RunLater = std::function<void(std::function<void()>)>;
    void setRunLater(RunLater runLater) { m_runLater = std::move(runLater); }

    // Answers every query of `source` with WMQueryEndSession. `source`
    // must not call the handler after this object is gone.
    void listenTo(SessionEndSource& source);

    // Whether the block reason is registered during the backup (default:
    // IsWindowsNT6(); on POSIX the lock of update() carries the reason).
    void setUseBlockReason(bool use) { m_useBlockReason = use; }

private:
    void backupForSessionEnd();

    SessionWindow& m_window;
    RunLater m_runLater;
    const Clock& m_clock;
    bool m_useBlockReason;
    bool m_held = false;
    bool m_pending = false;          // a backup handed to runLater has not started yet
    bool m_refused = false;          // the host refused the lock last time
    LocalDateTime m_refusedAt;
};

// Answers a session manager's request (QSessionManager: allowsInteraction,
// cancel, release) with end.WMQueryEndSession. Cancelling asks for
// interaction first, as XSMP cancels a logout only from there; a manager
// that grants none ends the session all the same. True when the session may
// end.
template <typename Manager>
bool answerSessionManager(SessionEnd& end, Manager& manager)
{
    class Query : public SessionEndQuery {
    public:
        explicit Query(Manager& m) : m_manager(m) {}
        void cancel() override
        {
            if (m_done)
                return;
            m_done = true;
            if (m_manager.allowsInteraction()) {
                m_manager.cancel();
                m_manager.release();
            }
        }

    private:
        Manager& m_manager;
        bool m_done = false;
    } query(manager);
    const bool mayEnd = end.WMQueryEndSession(query);
    if (!mayEnd)
        query.cancel();
    return mayEnd;
}

}  // namespace tessaro
