/*
 * Turns the window's flags and a set's last saved stamp into decisions, and drives the shutdown
 * lock and the end-of-session backup through SessionWindow and powerControl(). update() keeps the
 * lock in step with dailyBackupDueAtSessionEnd; WMQueryEndSession cancels a session end while that
 * backup is due and runs it, directly or through runLater, in backupForSessionEnd, which ends with
 * update() so the lock goes once the backup counts. m_held, m_pending and m_refused carry this
 * state from one call to the next.
 */
#include "run/session_end.h"

#include <ctime>

#include "run/schedule.h"
#include "run/set_status.h"

namespace tessaro {

CloseDecision FormCloseQuery(const CloseFlags& flags)
{
    CloseDecision d;
    if (flags.runInProgress) {
        if (!flags.isgross) {
            d.showFromTray = true;
            d.busyMessage = true;
        } else {
            d.hideToTray = true;
        }
    } else if (!flags.isgross || flags.pwillSchliessen) {
        d.mayClose = true;
    } else {
        d.hideToTray = true;
    }
    return d;
}

CloseFlags afterClose(CloseFlags flags, const CloseDecision& decision)
{
    // Only the flags a set decision field changes are touched; runInProgress stays as it was.
    if (decision.showFromTray)
        flags.isgross = true;
    if (decision.busyMessage)
        flags.pwillSchliessen = false;
    if (decision.hideToTray)
        flags.isgross = false;
    return flags;
}

QuitDecision shutdownundbeenden1Click()
{
    return QuitDecision{true};
}

QuitDecision trayQuit(bool isgross)
{
    return QuitDecision{isgross};
}

SessionEndBackup sessionEndBackup(const SessionEndFacts& facts, const LocalDateTime& now)
{
    if (facts.HabGesichert)
        return SessionEndBackup::AlreadySaved;
    if (!isDailySchedule(facts.edIntervall))
        return SessionEndBackup::NotDaily;
    // "-----" is the stamp of no run; it and an empty text fall through to Due.
    if (facts.lastSaved != "-----" && !facts.lastSaved.empty()) {
        // A stamp that is no date counts as no backup at all: the run takes
        // it so too, and a damaged stamp must not skip the backup.
        if (const auto last = parseGerman(facts.lastSaved); last && last->startOfDay() >= now.startOfDay())
            return SessionEndBackup::DoneToday;
    }
    return SessionEndBackup::Due;
}

SessionEndFacts sessionEndFactsFor(bool HabGesichert, const BackupSet& set, const std::string& setFile)
{
    return SessionEndFacts{HabGesichert, set.edIntervall, lastSavedStamp(setFile, set.EdZul)};
}

SessionEnd::SessionEnd(SessionWindow& window, const Clock& clock)
    : m_window(window), m_clock(clock), m_useBlockReason(IsWindowsNT6())
{
}

SessionEnd::~SessionEnd()
{
    // A lock still held when this object goes away is released, so it does not outlast it.
    if (m_held)
        powerControl().ReleaseShutdownBlock();
}

void SessionEnd::update()
{
    const LocalDateTime now = m_clock.now();
    const bool due = dailyBackupDueAtSessionEnd(m_window.sessionEndFacts(), now);
    if (!due) {
        // Once nothing is due the lock goes and a refusal is forgotten, so the next due state asks
        // the host at once.
        if (m_held)
            powerControl().ReleaseShutdownBlock();
        m_held = false;
        m_refused = false;
        return;
    }
    if (m_held)
        return;
    // Refused at 10:00:00: updates until 10:04:59 do nothing, the one at 10:05:00 asks again
    // (kRetrySeconds is 300).
    if (m_refused && std::difftime(fromLocal(now), fromLocal(m_refusedAt)) < kRetrySeconds)
        return;
    m_held = powerControl().HoldShutdownBlock(sessiontext::kNotSaved);
    m_refused = !m_held;
    m_refusedAt = now;
}

bool SessionEnd::WMQueryEndSession(SessionEndQuery& query)
{
    // Asked in every case so its effects, such as hiding to the tray, happen even where the answer
    // is replaced below.
    bool result = m_window.closeQuery();
    switch (sessionEndBackup(m_window.sessionEndFacts(), m_clock.now())) {
    case SessionEndBackup::AlreadySaved:
    case SessionEndBackup::NotDaily:
        return result;
    case SessionEndBackup::DoneToday:
        // Overrides the close decision: the session may end even when the window would only have
        // gone to the tray.
        return true;
    case SessionEndBackup::Due:
        break;
    }
    m_window.showForBackup();
    query.cancel();
    // m_pending covers a backup already handed to runLater, so a second query before it starts is
    // answered like one during a run and nothing is queued twice.
    if (m_window.runInProgress() || m_pending) {
        // The run at work would be cut off by the end of the session; it
        // finishes, and then the session can be ended again.
        m_window.selectLogPage();
        return false;
    }
    if (m_useBlockReason)
        (void)powerControl().SetShutdownBlockReason(sessiontext::kNotSaved);
    if (m_runLater) {
        // Set before handing over: runLater returns before the backup runs, and a query in between
        // must see it.
        m_pending = true;
        m_runLater([this] { backupForSessionEnd(); });
        return false;
    }
    backupForSessionEnd();
    // The backup ran inside this call, so the session may end whatever the close decision
    // answered.
    result = true;
    return result;
}

void SessionEnd::backupForSessionEnd()
{
    m_pending = false;
    m_window.selectLogPage();
    // Made meanwhile (a scheduled run came first): not a second time.
    if (dailyBackupDueAtSessionEnd(m_window.sessionEndFacts(), m_clock.now()))
        m_window.runBackup();
    // Cleared whether or not the backup ran; update() then lets the lock go if the run made the
    // day's backup.
    if (m_useBlockReason)
        (void)powerControl().ClearShutdownBlockReason();
    update();
}

void SessionEnd::listenTo(SessionEndSource& source)
{
    source.setHandler([this](SessionEndQuery& query) { return WMQueryEndSession(query); });
}

}  // namespace tessaro
