#pragma once
// Date arithmetic of the FTP code. Remote dates come from listings and from
// the remote directory list in the server's clock; they are compared with
// local file dates after adding the measured clock difference. That sum is
// plain calendar arithmetic (no time zone rules), as the server's clock is
// not ours anyway.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/clock.h"

namespace tessaro {

// True for an existing calendar date (1 <= day <= days of the month).
bool isValidDate(int year, int month, int day);

// Seconds since 01.01.1970 00:00:00 of the calendar, without time zone.
std::int64_t calendarSeconds(const LocalDateTime& t);
LocalDateTime fromCalendarSeconds(std::int64_t seconds);
// t moved by `seconds` (negative: earlier).
LocalDateTime addSeconds(const LocalDateTime& t, std::int64_t seconds);

// "dd.mm.yyyy hh:mm", the minute form of listing and list dates.
std::string formatMinute(const LocalDateTime& t);
// The date every remote look-up answers when it knows nothing of a file.
inline constexpr const char* kNoRemoteDate = "01.01.1900 00:00";

// A clock difference as "hh:mm:ss": the time of day of its absolute value,
// as the run log shows it.
std::string formatTimeOfDifference(std::int64_t seconds);

}  // namespace tessaro

namespace tessaro {

// A run-log time stamp: "dd.mm.yyyy hh:mm:ss", a moment exactly at
// midnight as the date alone (the run log's rule).
std::string logTimeStamp(const LocalDateTime& t);

}  // namespace tessaro
