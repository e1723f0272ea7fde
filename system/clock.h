#pragma once
// Local date and time, the German text form every time stamp uses, and an
// injectable clock so that nothing in the tests waits for real time.

#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

// A local (wall clock) date and time, second resolution. The zero value
// (all fields 0) is "no date" and orders before every real date.
struct LocalDateTime {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59

    auto operator<=>(const LocalDateTime&) const = default;
    bool isZero() const { return year == 0 && month == 0 && day == 0; }
    // The same moment rounded down to an even second (DOS date and time).
    LocalDateTime toDosResolution() const;
    // The date at 00:00:00.
    LocalDateTime startOfDay() const;
};

// Seconds since the epoch <-> local time (the host's time zone).
LocalDateTime toLocal(std::time_t t);
// A local time that does not exist (DST gap) moves forward; an ambiguous
// one resolves as the C library decides (tm_isdst = -1).
std::time_t fromLocal(const LocalDateTime& lt);
// The date `days` days later (negative: earlier), same time of day.
LocalDateTime addDays(const LocalDateTime& lt, int days);

// "dd.mm.yyyy hh:mm:ss", independent of the host's locale.
std::string formatGerman(const LocalDateTime& lt);
// "dd.mm.yyyy"
std::string formatGermanDate(const LocalDateTime& lt);
// "hh:mm:ss"
std::string formatGermanTime(const LocalDateTime& lt);
// Reads "d.m.yyyy", "d.m.yyyy h:m", "d.m.yyyy h:m:s" (one or two digits for
// every field but the year; blanks around it allowed). nullopt when the text
// is no valid date.
std::optional<LocalDateTime> parseGerman(std::string_view text);

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() const = 0;
};

// The real clock of the host.
Clock& systemClock();

// A clock for tests that shows a set time until it is changed.
class FixedClock : public Clock {
public:
    explicit FixedClock(LocalDateTime t) : m_now(t) {}
    LocalDateTime now() const override { return m_now; }
    void set(LocalDateTime t) { m_now = t; }
    void advanceSeconds(long seconds);

private:
    LocalDateTime m_now;
};

}  // namespace tessaro
