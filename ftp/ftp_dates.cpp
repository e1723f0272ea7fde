/*
 * Converts between calendar dates and a day or second count since 01.01.1970 without time zones,
 * using the days_from_civil pair below, and formats dates and clock differences as text.
 * addSeconds goes through the second count, so crossing month, year or leap-day borders is plain
 * integer arithmetic.
 */
#include "ftp/ftp_dates.h"

#include <cstdio>
#include <cstdlib>

namespace tessaro {

namespace {

// Days since 01.01.1970 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counting years from March puts the leap day last, so doy needs no leap test. For 01.01.1970,
    // y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    // Flooring division for negative day counts keeps doe non-negative for dates before the era
    // start.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

}  // namespace

bool isValidDate(int year, int month, int day)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= max;
}

std::int64_t calendarSeconds(const LocalDateTime& t)
{
    return daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400
           + t.hour * 3600 + t.minute * 60 + t.second;
}

LocalDateTime fromCalendarSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    // The % of a negative count is negative; borrowing a day keeps the time of day in 0..86399, so
    // -1 gives 31.12.1969 23:59:59.
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalDateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

LocalDateTime addSeconds(const LocalDateTime& t, std::int64_t seconds)
{
    return fromCalendarSeconds(calendarSeconds(t) + seconds);
}

std::string formatMinute(const LocalDateTime& t)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
    return buf;
}

std::string formatTimeOfDifference(std::int64_t seconds)
{
    // Whole days are dropped: -90061 seconds shows as 01:01:01.
    const std::int64_t s = std::llabs(seconds) % 86400;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return buf;
}

}  // namespace tessaro

namespace tessaro {

std::string logTimeStamp(const LocalDateTime& t)
{
    // A time of exactly 00:00:00 counts as date-only, so it prints without the clock.
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return formatGermanDate(t);
    return formatGerman(t);
}

}  // namespace tessaro
