/*
 * Computes and formats local date and time values: rounding helpers on LocalDateTime, host
 * time-zone conversion on POSIX, day arithmetic through mktime, the fixed German text forms and a
 * strict parser for them. systemClock hands out one shared SystemClock that reads the host time,
 * while FixedClock moves its set time through fromLocal and toLocal.
 */
#include "system/clock.h"

#include <charconv>
#include <cstdio>

namespace tessaro {

LocalDateTime LocalDateTime::toDosResolution() const
{
    LocalDateTime r = *this;
    // An odd second is dropped, so 13:45:07 becomes 13:45:06.
    r.second -= r.second % 2;
    return r;
}

LocalDateTime LocalDateTime::startOfDay() const
{
    LocalDateTime r = *this;
    r.hour = r.minute = r.second = 0;
    return r;
}

#ifndef _WIN32
// On Windows these two go through the system's time zone (clock_win.cpp),
// the one its file dates use; the C library there has a time zone of its
// own that follows a TZ variable.
LocalDateTime toLocal(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::time_t fromLocal(const LocalDateTime& lt)
{
    std::tm tm{};
    tm.tm_year = lt.year - 1900;
    tm.tm_mon = lt.month - 1;
    tm.tm_mday = lt.day;
    tm.tm_hour = lt.hour;
    tm.tm_min = lt.minute;
    tm.tm_sec = lt.second;
    // -1 leaves it to mktime whether daylight saving applies.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
#endif

LocalDateTime addDays(const LocalDateTime& lt, int days)
{
    // Go through mktime's normalisation at noon so DST changes cannot shift
    // the date.
    std::tm tm{};
    tm.tm_year = lt.year - 1900;
    tm.tm_mon = lt.month - 1;
    // mktime normalises an out-of-range day: 31.01.2024 plus 1 gives mday 32, which becomes
    // 01.02.2024, while the time fields are copied from lt unchanged.
    tm.tm_mday = lt.day + days;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    LocalDateTime r = lt;
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    return r;
}

std::string formatGermanDate(const LocalDateTime& lt)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", lt.day, lt.month, lt.year);
    return buf;
}

std::string formatGermanTime(const LocalDateTime& lt)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", lt.hour, lt.minute, lt.second);
    return buf;
}

std::string formatGerman(const LocalDateTime& lt)
{
    return formatGermanDate(lt) + " " + formatGermanTime(lt);
}

namespace {

bool readNumber(std::string_view& s, int minDigits, int maxDigits, int& out)
{
    std::size_t n = 0;
    // At most maxDigits digits are taken, so "123" read with a maximum of 2 leaves "3" behind, and
    // the following separator check then fails.
    while (n < s.size() && n < static_cast<std::size_t>(maxDigits) && s[n] >= '0' && s[n] <= '9')
        ++n;
    if (n < static_cast<std::size_t>(minDigits))
        return false;
    std::from_chars(s.data(), s.data() + n, out);
    s.remove_prefix(n);
    return true;
}

bool eat(std::string_view& s, char c)
{
    if (s.empty() || s.front() != c)
        return false;
    s.remove_prefix(1);
    return true;
}

int daysInMonth(int year, int month)
{
    // Leap rule: 2024 and 2000 give February 29 days, 1900 gives 28; month must already be 1..12,
    // which parseGerman's short-circuit check ensures before the call.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

}  // namespace

std::optional<LocalDateTime> parseGerman(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    LocalDateTime r;
    if (!readNumber(text, 1, 2, r.day) || !eat(text, '.') || !readNumber(text, 1, 2, r.month) || !eat(text, '.')
        || !readNumber(text, 4, 4, r.year))
        return std::nullopt;
    // A time part needs at least one blank after the year, and further blanks are skipped. Seconds
    // are optional, so "1.2.2024 9:05" gives 01.02.2024 09:05:00.
    if (!text.empty()) {
        if (!eat(text, ' '))
            return std::nullopt;
        while (eat(text, ' ')) {
        }
        if (!readNumber(text, 1, 2, r.hour) || !eat(text, ':') || !readNumber(text, 1, 2, r.minute))
            return std::nullopt;
        if (eat(text, ':') && !readNumber(text, 1, 2, r.second))
            return std::nullopt;
        if (!text.empty())
            return std::nullopt;
    }
    // Range checks come last, so "31.04.2024" or "29.02.2023" pass the text checks but are
    // rejected here.
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > daysInMonth(r.year, r.month) || r.hour > 23
        || r.minute > 59 || r.second > 59)
        return std::nullopt;
    return r;
}

namespace {
class SystemClock : public Clock {
public:
    LocalDateTime now() const override { return toLocal(std::time(nullptr)); }
};
}  // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

void FixedClock::advanceSeconds(long seconds)
{
    // The seconds are added to the epoch value, so across a DST change the wall-clock time shown
    // can move by an hour more or less than the seconds given.
    m_now = toLocal(fromLocal(m_now) + seconds);
}

}  // namespace tessaro
