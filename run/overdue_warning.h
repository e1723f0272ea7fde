#pragma once
// The warning when backups stop (the defaults file's [PROG] "WarnTage",
// days, 0 = off by default): when the last successful run of the set – one
// that ended with everything saved (RunEnd::Completed: no error line, no
// failed entry, no failed FTP copy) – is WarnTage days old or older, the
// program shows a warning: a tray balloon at start and once a day, the
// text in the window's title while it holds, and with the mail report on a
// warning mail once a day.
//
// The record: its keys in the set's status file (run/set_status.h):
//   Erfolg=dd.mm.yyyy hh:mm:ss    start of the last run that saved everything
//   Seit=dd.mm.yyyy hh:mm:ss      when the warning first watched this set
//   Gemailt=dd.mm.yyyy            the day the last warning mail went out
// They are only written while the warning is on; the other keys of the
// file stay as they are. Without a success on record the days count from
// "Seit=", so a set whose runs fail from the day the warning is switched on
// is warned about too.
//
// Decisions are pure functions of the record, the setting and the time;
// OverdueWatch is the hook both programs' windows call, with an injected
// clock.

#include <optional>
#include <string>
#include <string_view>

#include "run/backup_run.h"
#include "run/set_status.h"
#include "system/clock.h"
#include "system/result.h"

namespace tessaro {

struct SuccessRecord {
    LocalDateTime lastSuccess;   // zero: none on record
    LocalDateTime watchedSince;  // zero: not yet watched
    LocalDateTime mailedOn;      // date only; zero: no warning mail yet

    bool operator==(const SuccessRecord&) const = default;
};

std::string successRecordPath(const std::string& setFile);
// NotFound when there is none; unreadable dates are left zero.
Result<SuccessRecord> readSuccessRecord(const std::string& setFile);
SuccessRecord successRecordOf(const SetStatus& status);
// Replaces the record's keys (updateSetStatus); the file's other keys stay.
Status writeSuccessRecord(const std::string& setFile, const SuccessRecord& record);

// After a run request (window and tessarocli), with the warning on
// (`warnDays` > 0; otherwise nothing is read or written): a run that ended
// Completed records `runStart` as the last success; any other run that
// started leaves the success as it was. The record is created when missing.
Status noteRunForWarning(const std::string& setFile, int warnDays, const RunOutcome& outcome,
                         const LocalDateTime& runStart, const LocalDateTime& now);

struct OverdueState {
    bool overdue = false;
    int days = 0;      // whole days since the last success (or since watching began)
    std::string text;  // the warning, empty when not overdue
};

// Overdue when warnDays > 0 and the last success (else the start of
// watching) lies warnDays days or more before `now` (the same time of day,
// warnDays calendar days later). A record with neither date is not overdue.
OverdueState overdueState(const SuccessRecord& record, int warnDays, const LocalDateTime& now);

class OverdueWatch {
public:
    struct Actions {
        bool overdue = false;
        bool showBalloon = false;  // the first check of the program, then the first of each day
        bool sendMail = false;     // overdue, mail on, and no warning mail today (after mailSent)
        std::string text;          // for the balloon, the title and the mail
    };

    // `clock` must outlive the object.
    explicit OverdueWatch(const Clock& clock = systemClock()) : m_clock(&clock) {}
    void setClock(const Clock& clock) { m_clock = &clock; }

    // Call at start, after each run and about once a minute. With warnDays
    // > 0 it reads the record of `setFile` (and creates it with "Seit=" now
    // when missing); with warnDays 0 it touches nothing and answers "not
    // overdue". `mailOn`: the set's mail report is on (after the internet
    // switch).
    Actions check(const std::string& setFile, int warnDays, bool mailOn);

    // The warning mail for `setFile` went out today: no second one today,
    // also not after a restart of the program.
    void mailSent(const std::string& setFile);

private:
    const Clock* m_clock;
    std::optional<LocalDateTime> m_balloonDay;
};

}  // namespace tessaro
