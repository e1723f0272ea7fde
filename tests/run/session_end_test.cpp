// The close decision, the quit commands, the daily backup at the end of the
// session and the lock held while it is due.

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "run/session_end.h"
#include "run/set_status.h"
#include "tests/support/test_host.h"
#include "system/power.h"

using namespace tessaro;

namespace {

// The text that the expected power calls carry, both as the block reason and with the held lock.
// The tests compare whole call strings built from it.
const std::string kNotSaved = "Tessaro hat Ihre Daten noch nicht gesichert!";

// Walks all eight combinations of run, shown and quit. Each row checks the decision and then the
// flags after it is applied, so a row pins both what the window does and what it remembers.
TEST(CloseDecision, Table)
{
    // The first three fields feed CloseFlags in its field order (run in progress, shown, quit
    // requested), as the construction below relies on.
    struct Case {
        bool run, shown, quit;
        CloseDecision decision;
        CloseFlags after;
    } cases[] = {
        // run in progress, hidden: shown with the message, the quit forgotten, stays open
        {true, false, false, {.showFromTray = true, .busyMessage = true}, {true, true, false}},
        {true, false, true, {.showFromTray = true, .busyMessage = true}, {true, true, false}},
        // run in progress, shown: hides, the quit is kept for later
        {true, true, false, {.hideToTray = true}, {true, false, false}},
        {true, true, true, {.hideToTray = true}, {true, false, true}},
        // idle, hidden: closes
        {false, false, false, {.mayClose = true}, {false, false, false}},
        {false, false, true, {.mayClose = true}, {false, false, true}},
        // idle, shown: closes only when asked to quit, else hides
        {false, true, true, {.mayClose = true}, {false, true, true}},
        {false, true, false, {.hideToTray = true}, {false, false, false}},
    };
    for (const auto& c : cases) {
        // All rows share one loop, so the trace names the failing combination.
        SCOPED_TRACE(testing::Message() << "run=" << c.run << " shown=" << c.shown << " quit=" << c.quit);
        const CloseFlags flags{c.run, c.shown, c.quit};
        const CloseDecision d = FormCloseQuery(flags);
        EXPECT_EQ(d, c.decision);
        // Example: run, shown and quit give hideToTray, and afterClose yields {true, false, true}:
        // the window is hidden and the quit request survives for a later close.
        const CloseFlags after = afterClose(flags, d);
        // Only the shown and quit flags are compared. The run flag is an input the close path is
        // not expected to change.
        EXPECT_EQ(after.isgross, c.after.isgross);
        EXPECT_EQ(after.pwillSchliessen, c.after.pwillSchliessen);
    }
}

// The window's side of a quit command, as the window carries it out.
struct QuitWindow {
    // Default flags, as the paths below rely on: idle, shown and no quit pending. The Cancel case
    // proves this, since nothing changes there and isgross stays true.
    CloseFlags flags;
    bool closed = false;
    int busyMessages = 0;

    // Does what a close event does: decide, count a busy message, apply the flags, and count as
    // closed only when the decision allows it.
    void close()
    {
        const CloseDecision d = FormCloseQuery(flags);
        // The bool adds one for each time the decision shows the busy message.
        busyMessages += d.busyMessage;
        flags = afterClose(flags, d);
        closed = d.mayClose;
    }
    // Cancel on an asking command leaves everything untouched. Otherwise the quit flag is set
    // before close(), so the decision sees a quit request; an idle, shown window then gets
    // mayClose.
    void quit(QuitDecision q, bool answerOk)
    {
        // answerOk matters only when the command asks. For a command that doesn't ask, a false
        // answer still quits.
        if (q.ask && !answerOk)
            return;
        flags.pwillSchliessen = true;
        close();
    }
};

TEST(QuitCommands, Questions)
{
    // The main menu's quit always asks. The tray quit asks only when its argument says the window
    // is shown.
    EXPECT_TRUE(shutdownundbeenden1Click().ask);
    EXPECT_TRUE(trayQuit(true).ask);    // window shown: as the main menu
    EXPECT_FALSE(trayQuit(false).ask);  // in the tray: no question
}

TEST(QuitCommands, Paths)
{
    {
        SCOPED_TRACE("close box while idle hides; the quit command with OK ends the program");
        QuitWindow w;
        w.close();
        EXPECT_FALSE(w.closed);
        EXPECT_FALSE(w.flags.isgross);
        w.flags.isgross = true;  // shown again from the tray
        w.quit(shutdownundbeenden1Click(), true);
        EXPECT_TRUE(w.closed);
    }
    {
        SCOPED_TRACE("Cancel does nothing");
        QuitWindow w;
        w.quit(shutdownundbeenden1Click(), false);
        EXPECT_FALSE(w.closed);
        EXPECT_TRUE(w.flags.isgross);
        EXPECT_FALSE(w.flags.pwillSchliessen);
    }
    {
        SCOPED_TRACE("quit during a run with the window shown: hides, ends at the next close after the run");
        QuitWindow w;
        w.flags.runInProgress = true;
        // Run, shown and quit hide the window and keep the quit. Once the run is over and the
        // window is shown again, a plain close sees idle, shown, quit and may close.
        w.quit(shutdownundbeenden1Click(), true);
        EXPECT_FALSE(w.closed);
        EXPECT_FALSE(w.flags.isgross);
        EXPECT_TRUE(w.flags.pwillSchliessen);
        w.flags.runInProgress = false;
        w.flags.isgross = true;
        w.close();
        EXPECT_TRUE(w.closed);
    }
    {
        SCOPED_TRACE("tray quit while hidden during a run: shown with the message, keeps running");
        QuitWindow w;
        // Run in progress, hidden, no quit. The quit sets the flag, but the decision shows the
        // window with the busy message and afterClose drops the request.
        w.flags = {true, false, false};
        w.quit(trayQuit(w.flags.isgross), false);  // no question: the answer is not used
        EXPECT_FALSE(w.closed);
        EXPECT_EQ(w.busyMessages, 1);
        EXPECT_TRUE(w.flags.isgross);
        EXPECT_FALSE(w.flags.pwillSchliessen);
    }
    {
        SCOPED_TRACE("tray quit while hidden and idle: ends without a question");
        QuitWindow w;
        // Idle and hidden: the decision is mayClose whatever the quit flag holds.
        w.flags.isgross = false;
        w.quit(trayQuit(w.flags.isgross), false);
        EXPECT_TRUE(w.closed);
    }
}

// The fixed "now" for every decision: 10.03.2026, 17:45:00. "Today" in the tables means this date;
// the fields go year, month, day, hour, minute, second, as the next-day change further down shows.
constexpr LocalDateTime kNow{2026, 3, 10, 17, 45, 0};

// Fields of SessionEndFacts in order: saved since program start, schedule text, last-saved stamp.
// Saved since start wins first. Only daily texts go on, and the rows show that text after
// "täglich" doesn't matter. Then a stamp dated today or later counts as done, and one with no
// readable date or an earlier date leaves the backup due.
TEST(SessionEndBackupDecision, Table)
{
    struct Case {
        const char* name;
        SessionEndFacts facts;
        SessionEndBackup expected;
    } cases[] = {
        {"daily, last run yesterday", {false, "täglich um 07:00", "09.03.2026 07:00:12"}, SessionEndBackup::Due},
        {"daily, never", {false, "täglich um 5:00", "-----"}, SessionEndBackup::Due},
        {"daily, empty stamp", {false, "täglich um 5:00", ""}, SessionEndBackup::Due},
        {"daily, stamp no date", {false, "täglich um 5:00", "gestern"}, SessionEndBackup::Due},
        {"daily, today just after midnight", {false, "täglich um 5:00", "10.03.2026 00:00:00"},
         SessionEndBackup::DoneToday},
        {"daily, stamp in the future", {false, "täglich um 5:00", "01.01.2027 00:00:00"},
         SessionEndBackup::DoneToday},
        {"daily, saved since start", {true, "täglich um 5:00", "09.03.2026 07:00:12"},
         SessionEndBackup::AlreadySaved},
        {"hourly", {false, "stündlich", "09.03.2026 07:00:12"}, SessionEndBackup::NotDaily},
        {"quarter-hourly", {false, "15min", "-----"}, SessionEndBackup::NotDaily},
        {"unknown", {false, "1h", "-----"}, SessionEndBackup::NotDaily},
        {"daily text with anything after it", {false, "täglichX", "-----"}, SessionEndBackup::Due},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionEndBackup(c.facts, kNow), c.expected);
        // The bool helper must agree with the enum on every row: true exactly for Due.
        EXPECT_EQ(dailyBackupDueAtSessionEnd(c.facts, kNow), c.expected == SessionEndBackup::Due);
    }
}

// The fault: a run that saved nothing (no usable target, stopped) still
// wrote "Last=", and the end of the session took the day's backup as made.
// The facts take the last run that saved from the set's status.
TEST(SessionEndBackupDecision, GoesByTheLastRunThatSaved)
{
    // The set's status is read and written by the set file's path, so the set file itself is never
    // created.
    const std::string dir = test::makeTempDir("tessaro-session");
    ASSERT_FALSE(dir.empty());
    const std::string setFile = dir + "/Buero.set";
    BackupSet set;
    set.edIntervall = "täglich um 07:00";
    // The set's own stamp says today, which alone would make the day's backup look done.
    set.EdZul = "10.03.2026 07:00:12";  // today, but that run saved nothing
    // With no status file yet, the facts fall back to the set's stamp, which gives DoneToday.
    EXPECT_EQ(sessionEndBackup(sessionEndFactsFor(false, set, setFile), kNow), SessionEndBackup::DoneToday)
        << "without a status the set's stamp counts";
    // Once the status records the last run that saved, it overrides the set's stamp. Yesterday's
    // date turns the decision back to Due.
    ASSERT_TRUE(updateSetStatus(setFile, [](SetStatus& s) { setLastSavedRun(s, "09.03.2026 07:00:15"); }));
    EXPECT_EQ(sessionEndBackup(sessionEndFactsFor(false, set, setFile), kNow), SessionEndBackup::Due);
    // A saving run dated today in the status gives DoneToday again.
    ASSERT_TRUE(updateSetStatus(setFile, [](SetStatus& s) { setLastSavedRun(s, "10.03.2026 07:00:15"); }));
    EXPECT_EQ(sessionEndBackup(sessionEndFactsFor(false, set, setFile), kNow), SessionEndBackup::DoneToday);
    std::filesystem::remove_all(test::fsPath(dir));
}

// A main window as the end of the session meets it: the close decision on
// its flags, and a run that sets what a completed run sets.
class FakeWindow : public SessionWindow {
public:
    // Returned as they stand by sessionEndFacts(). runBackup changes them, so a later update or
    // session end sees the run.
    SessionEndFacts facts;
    CloseFlags flags;
    std::vector<std::string> events;
    // Dereferenced by runBackup, so it must be set first; SetUp does this.
    FixedClock* clock = nullptr;
    // When false, a run stamps lastSaved without marking the set as saved since start. No test
    // here sets it false.
    bool runCompletes = true;

    SessionEndFacts sessionEndFacts() const override { return facts; }
    bool runInProgress() const override { return flags.runInProgress; }
    // Records the visible reactions in a fixed order (show, busy message, hide), applies the flags
    // and answers with mayClose. The event lists below depend on this order.
    bool closeQuery() override
    {
        const CloseDecision d = FormCloseQuery(flags);
        if (d.showFromTray)
            events.push_back("show");
        if (d.busyMessage)
            events.push_back("busy message");
        if (d.hideToTray)
            events.push_back("hide");
        flags = afterClose(flags, d);
        return d.mayClose;
    }
    void showForBackup() override { events.push_back("show for backup"); }
    void selectLogPage() override { events.push_back("page Log"); }
    // "run" is recorded even when refused. A completing run marks the set as saved since start and
    // stamps now in the German format, so later decisions see AlreadySaved.
    void runBackup() override
    {
        events.push_back("run");
        if (flags.runInProgress)
            return;  // the run entry refuses a second run
        if (runCompletes)
            facts.HabGesichert = true;
        facts.lastSaved = formatGerman(clock->now());
    }
};

class RecordingQuery : public SessionEndQuery {
public:
    explicit RecordingQuery(std::vector<std::string>& events) : m_events(events) {}
    // Writes into the same list as the window, so the tests can check when the cancel happens
    // among the window's events.
    void cancel() override { m_events.push_back("cancel"); }

private:
    // Refers to the window's event list, which outlives each query made by endSession.
    std::vector<std::string>& m_events;
};

// Stands for the session manager: ends the session by asking the handler.
class FakeSessionSource : public SessionEndSource {
public:
    // Receives the handler that SessionEnd::listenTo installs in SetUp. endSession calls it, so
    // listenTo must come first.
    void setHandler(Handler handler) override { m_handler = std::move(handler); }
    // Hands the handler a fresh query and takes its bool as the answer. The verdict goes last, so
    // every expected list ends with it.
    bool endSession(std::vector<std::string>& events)
    {
        RecordingQuery query(events);
        const bool allowed = m_handler(query);
        events.push_back(allowed ? "session may end" : "session refused");
        return allowed;
    }

private:
    Handler m_handler;
};

class SessionEndTest : public ::testing::Test {
protected:
    // The recording power control is installed before anything can take a lock. The default facts
    // (daily at 07:00, last saved the day before kNow, not saved since start) make the backup Due,
    // with the window hidden.
    void SetUp() override
    {
        setPowerControl(&power);
        window.clock = &clock;
        window.facts = {false, "täglich um 07:00", "09.03.2026 07:00:12"};
        window.flags.isgross = false;
        session.listenTo(source);
    }
    // The recorder is a member that dies with the fixture, so it is unhooked here.
    void TearDown() override { setPowerControl(nullptr); }

    bool endSession() { return source.endSession(window.events); }

    RecordingPowerControl power;
    FixedClock clock{kNow};
    FakeWindow window;
    // Built from window and clock, so it is declared after them. Members are destroyed in reverse
    // order, so the session goes before the window, clock and power recorder it used.
    SessionEnd session{window, clock};
    FakeSessionSource source;
};

TEST_F(SessionEndTest, DueDailyBackupRunsThenTheSessionMayEnd)
{
    // Forces the block-reason path; the default depends on the platform. update() takes the lock
    // because the backup is due, and the recorded calls are cleared so only the session end's
    // calls remain.
    session.setUseBlockReason(true);
    session.update();
    ASSERT_TRUE(session.lockHeld());
    power.calls.clear();

    EXPECT_TRUE(endSession());
    // With no runLater set, the backup runs inside the handler: the window is shown, the query
    // cancelled, the Log page selected and the run made. Only then may the session end.
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"show for backup", "cancel", "page Log", "run", "session may end"}));
    // The block reason from before the run to after it, then the lock goes.
    EXPECT_EQ(power.calls, (std::vector<std::string>{"SetShutdownBlockReason " + kNotSaved,
                                                     "ClearShutdownBlockReason", "ReleaseShutdownBlock"}));
    EXPECT_FALSE(session.lockHeld());
    EXPECT_FALSE(window.flags.isgross);  // shown for the backup, not set by it
}

TEST_F(SessionEndTest, NeverSavedRunsToo)
{
    // A stamp of "-----" leaves the daily backup due, so exactly one run happens.
    window.facts.lastSaved = "-----";
    EXPECT_TRUE(endSession());
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), "run"), 1);
    // The block reason by default only where Windows has it (NT 6 and
    // later); on POSIX the lock carries the text.
    EXPECT_EQ(std::count(power.calls.begin(), power.calls.end(), "SetShutdownBlockReason " + kNotSaved),
              IsWindowsNT6() ? 1 : 0);
}

// Unlike AlreadySaved, DoneToday answers yes even though the close decision only hid the shown
// window.
TEST_F(SessionEndTest, DoneTodayMayEndAtOnceEvenWhenShown)
{
    window.facts.lastSaved = "10.03.2026 07:00:12";
    window.flags.isgross = true;
    EXPECT_TRUE(endSession());
    EXPECT_EQ(window.events, (std::vector<std::string>{"hide", "session may end"}));
}

// AlreadySaved defers to the close decision. The first end hides the shown window and is refused;
// the second meets a hidden, idle window and may end.
TEST_F(SessionEndTest, SavedSinceStartLeavesItToTheCloseDecision)
{
    window.facts.HabGesichert = true;
    window.flags.isgross = true;
    EXPECT_FALSE(endSession());
    EXPECT_EQ(window.events, (std::vector<std::string>{"hide", "session refused"}));
    window.events.clear();
    EXPECT_TRUE(endSession());  // now hidden
    EXPECT_EQ(window.events, (std::vector<std::string>{"session may end"}));
}

TEST_F(SessionEndTest, HourlyAndQuarterHourlyAnswerByTheCloseDecisionAlone)
{
    for (const char* schedule : {"stündlich", "15min"}) {
        SCOPED_TRACE(schedule);
        window.facts.edIntervall = schedule;
        window.flags.isgross = true;
        window.events.clear();
        EXPECT_FALSE(endSession());
        EXPECT_EQ(window.events, (std::vector<std::string>{"hide", "session refused"}));
        window.events.clear();
        EXPECT_TRUE(endSession());
        EXPECT_EQ(window.events, (std::vector<std::string>{"session may end"}));
    }
    // A schedule that isn't daily brings no power call at all.
    EXPECT_TRUE(power.calls.empty());
}

TEST_F(SessionEndTest, RunInProgressIsNotCutOff)
{
    window.flags.runInProgress = true;
    EXPECT_FALSE(endSession());
    // The close decision shows the window with the busy message, and the backup steps still show,
    // cancel and select Log. No "run" event appears, so runBackup isn't called while a run is in
    // progress, and the session is refused.
    EXPECT_EQ(window.events, (std::vector<std::string>{"show", "busy message", "show for backup", "cancel",
                                                       "page Log", "session refused"}));
}

TEST_F(SessionEndTest, WithRunLaterTheQueryIsCancelledAtOnceAndTheBackupFollows)
{
    std::vector<std::function<void()>> later;
    // Deferred work is collected instead of run. The query is refused at once, and the backup
    // waits until the stored function is called.
    session.setRunLater([&](std::function<void()> f) { later.push_back(std::move(f)); });
    session.update();

    EXPECT_FALSE(endSession());
    EXPECT_EQ(window.events, (std::vector<std::string>{"show for backup", "cancel", "session refused"}));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(session.lockHeld());

    // The user logs out again before the backup has started: refused, no second backup.
    window.events.clear();
    EXPECT_FALSE(endSession());
    // A backup already pending isn't deferred a second time.
    EXPECT_EQ(later.size(), 1u);

    window.events.clear();
    // The deferred step selects Log and runs. After the run the backup is no longer due, so the
    // lock goes.
    later[0]();
    EXPECT_EQ(window.events, (std::vector<std::string>{"page Log", "run"}));
    EXPECT_FALSE(session.lockHeld());

    // Now the logout goes through.
    window.events.clear();
    // Saved since start with the window hidden: the close decision lets the session end.
    EXPECT_TRUE(endSession());
    EXPECT_EQ(window.events, (std::vector<std::string>{"session may end"}));
}

TEST_F(SessionEndTest, DeferredBackupIsSkippedWhenMadeMeanwhile)
{
    std::function<void()> later;
    session.setRunLater([&](std::function<void()> f) { later = std::move(f); });
    EXPECT_FALSE(endSession());
    // A stamp dated today makes the decision DoneToday before the deferred step runs. That step
    // then only selects Log and makes no run.
    window.facts.lastSaved = formatGerman(clock.now());  // the scheduler's run came first
    window.events.clear();
    later();
    EXPECT_EQ(window.events, (std::vector<std::string>{"page Log"}));
}

// A QSessionManager as answerSessionManager uses it.
struct FakeManager {
    std::vector<std::string>& events;
    // Whether the manager grants interaction; a cancel only happens when it is granted.
    bool interaction = true;
    bool allowsInteraction()
    {
        events.push_back("allowsInteraction");
        return interaction;
    }
    void cancel() { events.push_back("manager cancel"); }
    void release() { events.push_back("release"); }
};

TEST_F(SessionEndTest, SessionManagerRequests)
{
    std::vector<std::function<void()>> later;
    session.setRunLater([&](std::function<void()> f) { later.push_back(std::move(f)); });
    {
        SCOPED_TRACE("backup due: cancelled once, with interaction");
        FakeManager m{window.events};
        // A refusal asks for interaction, cancels and releases the manager. Running the deferred
        // backup leaves the later blocks with a set saved since start.
        EXPECT_FALSE(answerSessionManager(session, m));
        EXPECT_EQ(window.events, (std::vector<std::string>{"show for backup", "allowsInteraction", "manager cancel",
                                                           "release"}));
        later.at(0)();
    }
    {
        SCOPED_TRACE("saved, window shown: the close decision refuses");
        window.flags.isgross = true;
        window.events.clear();
        FakeManager m{window.events};
        EXPECT_FALSE(answerSessionManager(session, m));
        EXPECT_EQ(window.events,
                  (std::vector<std::string>{"hide", "allowsInteraction", "manager cancel", "release"}));
    }
    {
        SCOPED_TRACE("window in the tray: the session may end, the manager is left alone");
        window.events.clear();
        FakeManager m{window.events};
        // When the session may end, the manager isn't touched at all.
        EXPECT_TRUE(answerSessionManager(session, m));
        EXPECT_TRUE(window.events.empty());
    }
    {
        SCOPED_TRACE("no interaction granted: nothing can be cancelled");
        window.flags.isgross = true;
        window.events.clear();
        FakeManager m{window.events, false};
        // Without interaction there is neither a cancel nor a release, but the answer is still a
        // refusal.
        EXPECT_FALSE(answerSessionManager(session, m));
        EXPECT_EQ(window.events, (std::vector<std::string>{"hide", "allowsInteraction"}));
    }
}

TEST_F(SessionEndTest, LockFollowsWhetherTheBackupIsDue)
{
    // The lock is held while the backup is due. Holds happen at this line, 445 and 455; releases
    // at 439, 451 and 459, giving three of each.
    session.update();
    session.update();  // no second lock while nothing changed
    EXPECT_EQ(power.calls, std::vector<std::string>{"HoldShutdownBlock " + kNotSaved});

    // Made by another process today: no longer due.
    window.facts.lastSaved = "10.03.2026 12:00:00";
    session.update();
    EXPECT_FALSE(session.lockHeld());
    EXPECT_EQ(power.calls.back(), "ReleaseShutdownBlock");

    // The next day it is due again (the program kept running overnight).
    clock.set({2026, 3, 11, 0, 0, 5});
    session.update();
    EXPECT_TRUE(session.lockHeld());

    // Switched to hourly: released.
    window.facts.edIntervall = "stündlich";
    session.update();
    EXPECT_FALSE(session.lockHeld());

    // Back to daily, then a run completes: released for the rest of the program.
    window.facts.edIntervall = "täglich um 07:00";
    session.update();
    EXPECT_TRUE(session.lockHeld());
    // A completed run sets saved since start. That outranks any date, so the lock stays released
    // on the following day too.
    window.runBackup();
    session.update();
    EXPECT_FALSE(session.lockHeld());
    clock.set({2026, 3, 12, 9, 0, 0});
    session.update();
    EXPECT_FALSE(session.lockHeld());
    EXPECT_EQ(std::count(power.calls.begin(), power.calls.end(), "HoldShutdownBlock " + kNotSaved), 3);
    EXPECT_EQ(std::count(power.calls.begin(), power.calls.end(), "ReleaseShutdownBlock"), 3);
}

TEST_F(SessionEndTest, ARefusedLockIsAskedForAgainLater)
{
    // After a refused lock, an update 60 seconds later asks nothing. Only after another
    // kRetrySeconds is the lock requested again, and it is granted.
    power.refuseBlock = true;
    session.update();
    EXPECT_FALSE(session.lockHeld());
    clock.advanceSeconds(60);
    session.update();  // not every tick
    EXPECT_EQ(power.calls.size(), 1u);
    power.refuseBlock = false;
    clock.advanceSeconds(SessionEnd::kRetrySeconds);
    session.update();
    EXPECT_TRUE(session.lockHeld());
    EXPECT_EQ(power.calls.size(), 2u);
}

TEST_F(SessionEndTest, LockGoesWithTheProgram)
{
    {
        // A separate SessionEnd on a copy of the window. The fixture's session never called
        // update() and holds no lock, so the last release comes from this one leaving scope.
        FakeWindow other = window;
        SessionEnd end(other, clock);
        end.update();
        ASSERT_TRUE(end.lockHeld());
    }
    EXPECT_EQ(power.calls.back(), "ReleaseShutdownBlock");
}

}  // namespace
