#pragma once
// Making up a scheduled run that was missed (the defaults file's [PROG]
// "Nachholen", off by default): the scheduler serves a due minute only when
// it is asked in that minute, so a computer asleep or switched off at 07:00
// makes no 07:00 run. With the setting on, the program offers the missed run
// (through the normal countdown) once when it starts and once each time the
// computer wakes:
// - daily schedules: when today's due minute has passed and no run has
//   saved today (the last run that saved, lastSavedStamp of
//   run/set_status.h, is not from today: a run without a usable target or
//   stopped by the user does not count);
// - hourly and 15-minute schedules: when the last due minute before now has
//   passed since the last run; one run however many were missed;
// - schedules that never run ("1h"): never.
// The current minute itself is the scheduler's: a due minute that is now is
// never made up (it would run twice).
//
// Decisions are pure functions of the schedule, the stamp and the time;
// CatchUp tells start and wake-up apart from the ticks of the scheduler's
// timer by their gap, so it needs no signal of the system.

#include <optional>
#include <string>
#include <string_view>

#include "run/schedule.h"
#include "sets/backup_set.h"
#include "system/clock.h"

namespace tessaro {

// The latest minute before the minute of `now` in which the schedule was
// due: for a daily schedule only today's minutes count, for the others the
// hour before `now`. nullopt when there is none.
std::optional<LocalDateTime> lastDueMinuteBefore(std::string_view schedule, std::string_view minuteOffset,
                                                 const LocalDateTime& now);

// Whether a missed run is to be offered at `now` (rules above). `lastRun` is
// the stamp of the last run that saved; "-----", an empty or an unreadable
// stamp count as no run.
bool catchUpDue(std::string_view schedule, std::string_view minuteOffset, const std::string& lastRun,
                const LocalDateTime& now);

class CatchUp {
public:
    // A gap this long between two asks means the program was not running
    // (it asks every Scheduler::kCheckIntervalMs): the computer slept.
    static constexpr long kWakeGapSeconds = 120;

    // `clock` must outlive the object.
    explicit CatchUp(const Clock& clock = systemClock()) : m_clock(&clock) {}
    void setClock(const Clock& clock) { m_clock = &clock; }

    // One ask of the scheduler's timer. The first ask (program start) and
    // the first after a gap (wake-up) look for a missed run; true when one
    // is to be offered now. Every ask counts as seen, also with `enabled`
    // false (then the answer is always false). `setFile` names the set's
    // status (read only when looking); empty: the set's "Last=" counts.
    bool check(const BackupSet& set, const std::string& setFile, bool enabled);

private:
    const Clock* m_clock;
    std::optional<LocalDateTime> m_lastAsk;
};

// One tick of the window's scheduler timer with catch-up: true when the
// countdown is to be offered now, for a due minute or a missed run. With
// `nachholen` off this is exactly scheduler.check(set).
bool checkScheduleWithCatchUp(Scheduler& scheduler, CatchUp& catchUp, BackupSet& set, const std::string& setFile,
                              bool nachholen);

}  // namespace tessaro
