/*
 * Decides whether a scheduled run that was missed should be offered now. The decision works by
 * walking back minute by minute from now and asking isScheduleDue, then comparing the minute it
 * finds with the stamp of the last run that saved. CatchUp::check adds the memory of when it was
 * last asked, so that only a start or a wake-up leads to a look. checkScheduleWithCatchUp joins
 * the check with the scheduler's own check.
 */
#include "run/catch_up.h"

#include "run/set_status.h"

namespace tessaro {

namespace {

// The wall-clock minute before `t` (seconds 0).
LocalDateTime previousMinute(LocalDateTime t)
{
    // The result always has second 0, even when no borrow happens.
    t.second = 0;
    if (t.minute > 0) {
        --t.minute;
        return t;
    }
    // At minute 0 the minute wraps to 59 and the hour borrows one.
    t.minute = 59;
    if (t.hour > 0) {
        --t.hour;
        return t;
    }
    // At 00:00 the day also rolls back, so 00:00 on the 5th gives 23:59 on the 4th through
    // addDays.
    t.hour = 23;
    const LocalDateTime day = addDays(t, -1);
    return {day.year, day.month, day.day, 23, 59, 0};
}

}  // namespace

std::optional<LocalDateTime> lastDueMinuteBefore(std::string_view schedule, std::string_view minuteOffset,
                                                 const LocalDateTime& now)
{
    // Walking back minute by minute asks the scheduler's own rule, so what
    // is made up is exactly what would have run.
    const int horizon = isDailySchedule(schedule) ? now.hour * 60 + now.minute : 60;
    // The search starts from the current minute, which is itself never tested: the first step
    // already moves one minute back.
    LocalDateTime m = now;
    m.second = 0;
    // For a daily schedule at 07:05 the horizon is 425 steps, from 07:04 down to 00:00 today, and
    // never into yesterday.
    for (int i = 0; i < horizon; ++i) {
        m = previousMinute(m);
        if (isScheduleDue(schedule, minuteOffset, m))
            return m;
    }
    return std::nullopt;
}

bool catchUpDue(std::string_view schedule, std::string_view minuteOffset, const std::string& lastRun,
                const LocalDateTime& now)
{
    const std::optional<LocalDateTime> due = lastDueMinuteBefore(schedule, minuteOffset, now);
    if (!due)
        return false;
    // A stamp of "-----" is treated as no run without being parsed.
    const std::optional<LocalDateTime> last = lastRun == "-----" ? std::nullopt : parseGerman(lastRun);
    if (!last)
        return true;
    // Daily runs compare days only, so a run earlier today counts even if it came before the due
    // minute.
    if (isDailySchedule(schedule))
        return last->startOfDay() < now.startOfDay();
    // Other schedules need the last run to be strictly before the missed minute.
    return *last < *due;
}

bool CatchUp::check(const BackupSet& set, const std::string& setFile, bool enabled)
{
    const LocalDateTime now = m_clock->now();
    // With asks at 10:00:00 and 10:05:00 the gap is 300 s, which is at least 120 s, so the program
    // looks.
    const bool looking = !m_lastAsk || fromLocal(now) - fromLocal(*m_lastAsk) >= kWakeGapSeconds;
    // The ask is recorded before the enabled test, so turning the setting on later does not make
    // the next tick look like a wake-up.
    m_lastAsk = now;
    if (!enabled || !looking)
        return false;
    const std::string offset = normalizedMinuteOffset(set.edIntervall, set.mi);
    // Due in this very minute: the scheduler serves it.
    if (isScheduleDue(set.edIntervall, offset, now))
        return false;
    return catchUpDue(set.edIntervall, offset, lastSavedStamp(setFile, set.EdZul), now);
}

bool checkScheduleWithCatchUp(Scheduler& scheduler, CatchUp& catchUp, BackupSet& set, const std::string& setFile,
                              bool nachholen)
{
    const bool due = scheduler.check(set);
    // When the scheduler is due, catch-up is disabled for this tick but still records the ask, so
    // one tick never offers the run twice.
    const bool missed = catchUp.check(set, setFile, nachholen && !due);
    return due || missed;
}

}  // namespace tessaro
