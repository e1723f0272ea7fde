/*
 * Keeps the overdue warning's record of success, watch start and last mail in the set's status
 * file, and turns it into warning decisions. noteRunForWarning updates the record after each run.
 * overdueState is a pure check of the record against the time. OverdueWatch::check reads the
 * record, starts the watch when the record is missing, and decides the balloon once a day per
 * process and the mail once a day per record. mailSent stores the day of the mail.
 */
#include "run/overdue_warning.h"

#include <algorithm>

namespace tessaro {

std::string successRecordPath(const std::string& setFile)
{
    // The record shares the set's status file with the other keys.
    return setStatusPath(setFile);
}

SuccessRecord successRecordOf(const SetStatus& status)
{
    SuccessRecord r;
    r.lastSuccess = status.date("Erfolg");
    r.watchedSince = status.date("Seit");
    r.mailedOn = status.date("Gemailt");
    return r;
}

Result<SuccessRecord> readSuccessRecord(const std::string& setFile)
{
    auto status = readSetStatus(setFile);
    if (!status)
        return status.error();
    return successRecordOf(*status);
}

Status writeSuccessRecord(const std::string& setFile, const SuccessRecord& record)
{
    return updateSetStatus(setFile, [&record](SetStatus& s) {
        s.setDate("Erfolg", record.lastSuccess);
        s.setDate("Seit", record.watchedSince);
        s.setDate("Gemailt", record.mailedOn, true);
    });
}

Status noteRunForWarning(const std::string& setFile, int warnDays, const RunOutcome& outcome,
                         const LocalDateTime& runStart, const LocalDateTime& now)
{
    if (warnDays <= 0 || setFile.empty() || !outcome.started())
        return {};
    auto read = readSuccessRecord(setFile);
    // When the record cannot be read, the run starts from an empty record, which is then written
    // back.
    SuccessRecord r = read ? *read : SuccessRecord{};
    if (r.watchedSince.isZero())
        r.watchedSince = now;
    if (outcome.everythingSaved())
        r.lastSuccess = runStart.isZero() ? now : runStart;
    return writeSuccessRecord(setFile, r);
}

OverdueState overdueState(const SuccessRecord& record, int warnDays, const LocalDateTime& now)
{
    OverdueState s;
    // Without a success, the days count from when watching began.
    const LocalDateTime since = record.lastSuccess.isZero() ? record.watchedSince : record.lastSuccess;
    // With warnDays 3 and a success on 01.03 at 10:00, 04.03 at 09:00 is not overdue but 04.03 at
    // 10:00 is.
    if (warnDays <= 0 || since.isZero() || now < addDays(since, warnDays))
        return s;
    s.overdue = true;
    // Whole elapsed days, but never fewer than warnDays, so the text never shows fewer days than
    // the limit.
    s.days = std::max(warnDays, static_cast<int>((fromLocal(now) - fromLocal(since)) / 86400));
    if (record.lastSuccess.isZero())
        s.text = "Warnung: seit dem " + formatGermanDate(since) + " keine erfolgreiche Datensicherung";
    else
        s.text = "Warnung: seit " + std::to_string(s.days) + " Tagen keine erfolgreiche Datensicherung (zuletzt am "
                 + formatGerman(since) + ")";
    return s;
}

OverdueWatch::Actions OverdueWatch::check(const std::string& setFile, int warnDays, bool mailOn)
{
    Actions a;
    if (warnDays <= 0 || setFile.empty())
        return a;
    const LocalDateTime now = m_clock->now();
    auto read = readSuccessRecord(setFile);
    SuccessRecord record = read ? *read : SuccessRecord{};
    // The status file may exist without the warning's keys (every run
    // writes its own): the watch begins when it first finds none.
    if ((read || read.error().code == ErrorCode::NotFound) && record.watchedSince.isZero()) {
        record.watchedSince = now;
        (void)writeSuccessRecord(setFile, record);
    }
    const OverdueState state = overdueState(record, warnDays, now);
    if (!state.overdue)
        return a;
    a.overdue = true;
    a.text = state.text;
    // The balloon day lives only in memory, so a restart shows the balloon again.
    if (!m_balloonDay || *m_balloonDay < now.startOfDay()) {
        a.showBalloon = true;
        m_balloonDay = now.startOfDay();
    }
    // The mail day comes from the stored record, so it survives restarts.
    a.sendMail = mailOn && record.mailedOn.startOfDay() < now.startOfDay();
    return a;
}

void OverdueWatch::mailSent(const std::string& setFile)
{
    auto read = readSuccessRecord(setFile);
    SuccessRecord record = read ? *read : SuccessRecord{};
    // Only the day is kept, to match the day comparison in check.
    record.mailedOn = m_clock->now().startOfDay();
    (void)writeSuccessRecord(setFile, record);
}

}  // namespace tessaro
