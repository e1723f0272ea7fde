/*
 * Decides schedule texts by comparing strings of the local time. isScheduleDue is the single rule,
 * and nextScheduledRun, scheduleEverRuns and so the never-runs message all go through it rather
 * than reading the text a second time. The minute offset passes through normalizedMinuteOffset
 * before every comparison, and Scheduler::check writes that form back into the set. The dialog
 * builds daily texts with dailyScheduleText and reads their hour back with dailyScheduleHour. All
 * positions count UTF-16 units, so texts are converted with u16 before they are cut.
 */
#include "run/schedule.h"

#include <charconv>
#include <limits>

#include "system/text_codec.h"

namespace tessaro {

namespace {

// Positions in schedule texts count UTF-16 code units, like the controls
// that hold them; "täglich" is seven of them but eight UTF-8 bytes.
std::u16string u16(std::string_view text)
{
    return utf8ToUtf16(text);
}

// Characters from `first` (0-based) on; empty when the text is shorter.
std::u16string from(const std::u16string& text, std::size_t first)
{
    return first < text.size() ? text.substr(first) : std::u16string();
}

// Length of "täglich um " in characters: the hour starts after it.
constexpr std::size_t kHourStart = 11;

}  // namespace

bool isDailySchedule(std::string_view schedule)
{
    // Counts seven UTF-16 units, so "täglich" must open the text; substr on a shorter text yields
    // that shorter text, which never equals it.
    return u16(schedule).substr(0, 7) == u16(scheduletext::kDaily);
}

std::string normalizedMinuteOffset(std::string_view schedule, std::string_view minuteOffset)
{
    if (!isDailySchedule(schedule) && schedule != scheduletext::kHourly)
        return std::string(minuteOffset);
    if (u16(minuteOffset).size() < 2)
        return "0" + std::string(minuteOffset);
    return std::string(minuteOffset);
}

bool isScheduleDue(std::string_view schedule, std::string_view minuteOffset, const LocalDateTime& time)
{
    const std::u16string t = u16(formatGermanTime(time));  // "hh:mm:ss"
    // Characters 3 and 4 of "hh:mm:ss" are the minute: "07:45:00" gives "45".
    const std::u16string minute = t.substr(3, 2);
    const std::u16string offset = u16(normalizedMinuteOffset(schedule, minuteOffset));

    if (isDailySchedule(schedule)) {
        // "täglich um 7:00" -> "7:00" -> "7:" -> "07:" -> "07:" + offset.
        std::u16string hour = from(u16(schedule), kHourStart);
        // Dropping the last two characters removes the written minutes and keeps the colon:
        // "12:00" becomes "12:", three long, so no zero goes in front; a text shorter than two
        // becomes empty and cannot match.
        hour.resize(hour.size() >= 2 ? hour.size() - 2 : 0);
        if (hour.size() == 2)
            hour.insert(hour.begin(), u'0');
        return hour + offset == t.substr(0, 5);
    }
    if (schedule == scheduletext::kHourly)
        return minute == offset;
    if (schedule == scheduletext::kQuarterHourly)
        return minute == u"00" || minute == u"15" || minute == u"30" || minute == u"45";
    return false;
}

std::optional<LocalDateTime> nextScheduledRun(std::string_view schedule, std::string_view minuteOffset,
                                              const LocalDateTime& now)
{
    // Minute by minute through the scheduler's own rule: a day and an hour
    // covers every schedule it knows, also across a change of summer time.
    LocalDateTime minute = now;
    // Seconds are zeroed so every step lands on a minute's start, and the loop starting at 1
    // begins with the minute after now's.
    minute.second = 0;
    const std::time_t start = fromLocal(minute);
    constexpr int kMinutesAhead = 25 * 60;
    for (int i = 1; i <= kMinutesAhead; ++i) {
        // Each step adds seconds to std::time_t and converts back, so the local times follow the
        // wall clock across a summer-time change instead of adding minutes to the fields.
        const LocalDateTime t = toLocal(start + static_cast<std::time_t>(i) * 60);
        if (isScheduleDue(schedule, minuteOffset, t))
            return t;
    }
    return std::nullopt;
}

bool scheduleEverRuns(std::string_view schedule, std::string_view minuteOffset)
{
    // Any day will do: the rule looks at the time of day only.
    return nextScheduledRun(schedule, minuteOffset, LocalDateTime{2026, 1, 15, 12, 0, 0}).has_value();
}

std::string neverRunsText(std::string_view schedule, std::string_view minuteOffset)
{
    std::string text = "Zeitplan \"" + std::string(schedule) + "\" wird nie ausgeführt";
    // Only daily and hourly schedules use the offset, so only they name it.
    if (isDailySchedule(schedule) || schedule == scheduletext::kHourly)
        text += " (Zeitversatz \"" + std::string(minuteOffset) + "\")";
    return text + ": dieses Sicherungsset wird nicht nach Zeitplan gesichert";
}

std::vector<std::string> offeredScheduleTexts()
{
    std::vector<std::string> texts;
    // Hours are written without a leading zero, "täglich um 0:00" up to "täglich um 23:00";
    // isScheduleDue pads a one-digit hour itself.
    for (int h = 0; h < 24; ++h)
        texts.push_back(dailyScheduleText(std::to_string(h)));
    texts.push_back(scheduletext::kHourly);
    texts.push_back(scheduletext::kQuarterHourly);
    return texts;
}

std::optional<std::string> dailyScheduleHour(std::string_view schedule, std::string* bad)
{
    const std::u16string text = u16(schedule);
    const std::size_t colon = text.find(u':');
    std::u16string hour;
    // With no colon, or none after the prefix, hour stays empty and fails the check below.
    if (colon != std::u16string::npos && colon > kHourStart)
        hour = text.substr(kHourStart, colon - kHourStart);

    const std::string digits = utf16ToUtf8(hour);
    std::string_view s = digits;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    bool negative = false;
    // The sign is removed here, so a second sign left in front, as in "+-5", fails the digit test
    // below.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // With the sign already removed the value is never negative, so only the upper bound is
    // checked: " 07" gives 7, while "7a" and an empty text fail.
    const bool ok = !s.empty() && s.front() >= '0' && s.front() <= '9' && ec == std::errc()
                    && end == s.data() + s.size() && value <= std::numeric_limits<int>::max();
    if (!ok) {
        if (bad)
            *bad = digits;
        return std::nullopt;
    }
    return std::to_string(negative ? -value : value);
}

std::string dailyScheduleText(std::string_view hour)
{
    return std::string(scheduletext::kDailyPrefix) + std::string(hour) + ":00";
}

MailTimeSetting mailTimeForSchedule(std::string_view schedule)
{
    if (isDailySchedule(schedule))
        return {kEZOptEveryRun, false, "", false};
    return {kEZOptDaily, true, "00", true};
}

bool Scheduler::check(BackupSet& set)
{
    LocalDateTime minute = m_clock->now();
    // Zeroed so m_lastServed compares by minute: asks at 07:00:03 and 07:00:08 both become
    // 07:00:00 and only the first is served.
    minute.second = 0;
    // Written back into the set before the test, whether or not the minute turns out due.
    set.mi = normalizedMinuteOffset(set.edIntervall, set.mi);
    if (!isScheduleDue(set.edIntervall, set.mi, minute))
        return false;
    if (m_lastServed == minute)
        return false;
    m_lastServed = minute;
    return true;
}

}  // namespace tessaro
