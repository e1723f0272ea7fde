#pragma once
// Numbers, sizes and durations as the German windows and logs show them:
// thousands grouped with ".", a decimal comma, decimal units.

#include <cstdint>
#include <string>

namespace tessaro {

// "1.234", "406.899.740".
std::string groupedNumber(std::uint64_t n);

// Decimal units (1 kB = 1000 bytes, as the file managers of the desktop
// count) with one decimal: "0 Bytes", "1 Byte", "999 Bytes", "1,0 kB",
// "1,2 GB", "406,9 MB". Rounded to the nearest tenth of the unit; a value
// that rounds up to 1000 of a unit is shown in the next one ("1,0 MB").
std::string sizeText(std::uint64_t bytes);

// A duration in whole seconds: "0 s", "15 s", "2 min 05 s", "1 h 02 min"
// (seconds are left out from one hour on).
std::string durationText(std::uint64_t seconds);

}  // namespace tessaro
