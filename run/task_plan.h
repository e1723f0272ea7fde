#pragma once
// The planned task of a set on a systemd host (tessaroplan): a user timer
// and service that run "tessaro SETFILE -i" on the set's schedule. Pure
// text functions; the program apps/tessaroplan_main.cpp writes the files
// and talks to systemctl.
//
// The timer fires in exactly the minutes in which the program's own
// scheduler would start a run (isScheduleDue of schedule.h): a daily
// schedule at its hour with the minute offset, "stündlich" every hour at
// the offset, "15min" at minutes 00, 15, 30 and 45. Persistent=true makes
// systemd catch up a run missed while the computer was off or asleep.
//
// Unit names: "tessaro-" + the set's absolute path escaped as
// "systemd-escape --path" does ("/home/anna/Buero.set" ->
// "tessaro-home-anna-Buero.set"); a path too long for a unit name gives
// "tessaro-" + 16 hex digits of its FNV-1a hash.

#include <string>
#include <string_view>

#include "sets/backup_set.h"
#include "system/result.h"

namespace tessaro {

// OnCalendar= for a schedule text and minute offset ("*-*-* 07:30:00",
// "*-*-* *:05:00", "*-*-* *:00,15,30,45:00"). An error when the schedule
// never starts a run ("1h", an empty text, an offset that is no minute).
Result<std::string> onCalendarFor(std::string_view schedule, std::string_view minuteOffset);

// "systemd-escape --path" of an absolute path.
std::string systemdEscapePath(std::string_view path);

// The unit name without ".timer"/".service".
std::string taskUnitName(const std::string& setPath);

// One word of a command line in a unit file, in double quotes by systemd's
// rules: "\" and '"' get a backslash, control characters become \xNN,
// "%" (specifiers) is doubled and "$" (variables) is doubled.
std::string systemdQuoteWord(std::string_view word);

struct TaskUnits {
    std::string name;         // without suffix
    std::string onCalendar;
    std::string timerText;    // <name>.timer
    std::string serviceText;  // <name>.service
};

// The two unit files for the set at the absolute `setPath` (read into
// `set`), run by the program at `tessaroPath` (absolute, or a plain name
// that systemd looks up). Errors: a schedule that
// never runs, a path with a line break or invalid UTF-8.
Result<TaskUnits> planTaskUnits(const std::string& setPath, const std::string& tessaroPath, const BackupSet& set);

}  // namespace tessaro
