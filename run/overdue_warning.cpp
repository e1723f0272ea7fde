#include "run/overdue_warning.h"

#include <algorithm>

#include "sets/ini_file.h"
#include "system/file_system.h"

namespace tessaro {

namespace {

constexpr const char* kSection = "Status";

LocalDateTime readDate(const IniFile& ini, const char* key)
{
    const auto text = ini.find(kSection, key);
    if (!text)
        return {};
    const auto t = parseGerman(*text);
    return t ? *t : LocalDateTime{};
}

std::string dateLine(const char* key, const LocalDateTime& t, bool dateOnly = false)
{
    if (t.isZero())
        return {};
    return std::string(key) + "=" + (dateOnly ? formatGermanDate(t) : formatGerman(t)) + "\r\n";
}

}  // namespace

std::string successRecordPath(const std::string& setFile)
{
    return setFile + std::string(kStatusFileSuffix);
}

Result<SuccessRecord> readSuccessRecord(const std::string& setFile)
{
    auto ini = IniFile::load(successRecordPath(setFile));
    if (!ini)
        return ini.error();
    SuccessRecord r;
    r.lastSuccess = readDate(*ini, "Erfolg");
    r.watchedSince = readDate(*ini, "Seit");
    r.mailedOn = readDate(*ini, "Gemailt");
    return r;
}

Status writeSuccessRecord(const std::string& setFile, const SuccessRecord& record)
{
    const std::string text = "[" + std::string(kSection) + "]\r\n" + dateLine("Erfolg", record.lastSuccess)
                             + dateLine("Seit", record.watchedSince) + dateLine("Gemailt", record.mailedOn, true);
    auto file = AtomicFile::create(successRecordPath(setFile));
    if (!file)
        return file.error();
    if (auto s = file->write(text.data(), text.size()); !s)
        return s;
    return file->commit(true);
}

Status noteRunForWarning(const std::string& setFile, int warnDays, const RunOutcome& outcome,
                         const LocalDateTime& runStart, const LocalDateTime& now)
{
    if (warnDays <= 0 || setFile.empty() || !outcome.started())
        return {};
    auto read = readSuccessRecord(setFile);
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
    const LocalDateTime since = record.lastSuccess.isZero() ? record.watchedSince : record.lastSuccess;
    if (warnDays <= 0 || since.isZero() || now < addDays(since, warnDays))
        return s;
    s.overdue = true;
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
    if (!read && read.error().code == ErrorCode::NotFound) {
        record.watchedSince = now;
        (void)writeSuccessRecord(setFile, record);
    }
    const OverdueState state = overdueState(record, warnDays, now);
    if (!state.overdue)
        return a;
    a.overdue = true;
    a.text = state.text;
    if (!m_balloonDay || *m_balloonDay < now.startOfDay()) {
        a.showBalloon = true;
        m_balloonDay = now.startOfDay();
    }
    a.sendMail = mailOn && record.mailedOn.startOfDay() < now.startOfDay();
    return a;
}

void OverdueWatch::mailSent(const std::string& setFile)
{
    auto read = readSuccessRecord(setFile);
    SuccessRecord record = read ? *read : SuccessRecord{};
    record.mailedOn = m_clock->now().startOfDay();
    (void)writeSuccessRecord(setFile, record);
}

}  // namespace tessaro
