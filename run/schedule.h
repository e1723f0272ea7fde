#pragma once
// The scheduler's decisions, free of any window: when a set's schedule text
// and minute offset are due, the offset as the scheduler writes it back, the
// texts the schedule dialog reads and writes, the mail-time setting that
// follows a schedule, and Scheduler, which serves each due minute once.
//
// Schedule texts ("characters" are UTF-16 code units, as the settings
// controls count them):
// - beginning with "täglich" (written "täglich um " + hour + ":00"): due
//   when the first five characters of the time "hh:mm:ss" equal the hour
//   (two digits) + ":" + the minute offset; the minutes written in the text
//   are ignored, so "täglich um 07:45" with the offset "00" is due at 07:00;
// - exactly "stündlich": due when the minute equals the offset;
// - exactly "15min": due at the minutes 00, 15, 30 and 45; no offset;
// - anything else ("1h", empty): never due, without a message.
// The offset is brought to two characters first: one "0" goes in front of
// an offset of fewer than two characters ("5" -> "05", "" -> "0"). An
// offset that is then not two digits ("0", "005", "x5") matches no minute.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sets/backup_set.h"
#include "system/clock.h"

namespace tessaro {

namespace scheduletext {
inline constexpr const char* kDaily = "täglich";
inline constexpr const char* kDailyPrefix = "täglich um ";  // + hour + ":00"
inline constexpr const char* kHourly = "stündlich";
inline constexpr const char* kQuarterHourly = "15min";
}  // namespace scheduletext

// True when the first seven characters of `schedule` are "täglich".
bool isDailySchedule(std::string_view schedule);

// The minute offset after the scheduler's normalisation for `schedule`:
// daily and hourly schedules put one "0" in front of an offset shorter than
// two characters; for other schedules the offset is returned unchanged.
std::string normalizedMinuteOffset(std::string_view schedule, std::string_view minuteOffset);

// Is `schedule` with `minuteOffset` due in the minute of `time`? Pure; the
// offset is normalised as above before it is compared.
bool isScheduleDue(std::string_view schedule, std::string_view minuteOffset, const LocalDateTime& time);

// The hour text the schedule dialog shows for a daily schedule: the text
// from its twelfth character up to (not including) its first ":", read as a
// decimal integer (leading blanks and a sign allowed) and written without
// leading zeros ("täglich um 07:00" -> "7"). nullopt when that text is not
// a number; `bad` (if given) then receives the text that was read.
std::optional<std::string> dailyScheduleHour(std::string_view schedule, std::string* bad = nullptr);

// The next minute after `now` (seconds 0, later than `now`'s minute) in
// which `schedule` with `minuteOffset` is due, by isScheduleDue itself;
// nullopt for a schedule that is never due. Looks a little more than a day
// ahead, which every schedule that runs at all repeats within.
std::optional<LocalDateTime> nextScheduledRun(std::string_view schedule, std::string_view minuteOffset,
                                              const LocalDateTime& now);

// Whether `schedule` with `minuteOffset` is ever due (nextScheduledRun).
bool scheduleEverRuns(std::string_view schedule, std::string_view minuteOffset);

// The line a set whose schedule never runs gets, at load and in the log:
// "Zeitplan \"<schedule>\" wird nie ausgeführt ...".
std::string neverRunsText(std::string_view schedule, std::string_view minuteOffset);

// The schedule texts that run, as the field "Intervall" offers them.
std::vector<std::string> offeredScheduleTexts();

// The schedule text the dialog writes for a daily schedule at `hour`.
std::string dailyScheduleText(std::string_view hour);

// The mail time that goes with a schedule (set after the schedule dialog
// closes, however it was closed): with a daily schedule a mail goes out
// with every run and the hour is not used; otherwise once a day at "00".
struct MailTimeSetting {
    int EZOpt = kEZOptEveryRun;
    bool EZOptEnabled = false;
    std::string uz;
    bool uzEnabled = false;
};
MailTimeSetting mailTimeForSchedule(std::string_view schedule);

// Serves every due minute exactly once, whatever the phase of the ticks
// that ask. A 60-second timer cannot: its ticks drift against the wall
// clock, so one tick can land at 06:59:59.9 and the next at 07:01:00.1 (the
// 07:00 run is lost), or two land in the same minute (two runs). The window
// therefore asks every kCheckIntervalMs, and check() answers "due" only for
// the first ask in a due minute; later asks in that minute (and asks from
// nested event loops during the countdown or the run) get false.
//
// A minute that passes with no ask at all (program not running, computer
// asleep, thread blocked for more than a minute less one interval) is not
// made up later. The minute served is the local wall-clock minute: in the
// hour repeated at the end of summer time a minute served in the first pass
// is not served again in the second.
class Scheduler {
public:
    // How often the window asks, in milliseconds. Any interval well below a
    // minute gives every minute at least one ask; five seconds keeps a due
    // run within five seconds of the minute's start.
    static constexpr int kCheckIntervalMs = 5000;

    // `clock` must outlive the scheduler.
    explicit Scheduler(const Clock& clock = systemClock()) : m_clock(&clock) {}
    void setClock(const Clock& clock) { m_clock = &clock; }

    // One ask at the clock's time: writes the normalised minute offset back
    // into set.mi, then returns true when set.edIntervall is due in the
    // current minute and that minute has not been served; it then counts as
    // served, whatever the caller does with it (a cancelled countdown, a run
    // refused because one is in progress).
    bool check(BackupSet& set);

    // The minute (seconds 0) last answered with true.
    const std::optional<LocalDateTime>& lastServedMinute() const { return m_lastServed; }

private:
    const Clock* m_clock;
    std::optional<LocalDateTime> m_lastServed;
};

}  // namespace tessaro
