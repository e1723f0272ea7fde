/*
 * Formats unsigned counts for German display: groupedNumber puts a "." before every third digit
 * from the right, sizeText scales bytes into decimal units and prints rounded tenths with a
 * decimal comma through groupedNumber, and durationText splits seconds into minutes or hours,
 * padding the second part to two digits.
 */
#include "system/german_format.h"

#include <array>

namespace tessaro {

std::string groupedNumber(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    // Digits before the first dot: 1234567 has seven, so lead is 1 and dots go before indices 1
    // and 4, giving "1.234.567".
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i >= lead && (i - lead) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
}

std::string sizeText(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " Byte" : " Bytes");
    static constexpr std::array<const char*, 6> kUnits = {"kB", "MB", "GB", "TB", "PB", "EB"};
    // Tenths of the unit, rounded; the unit grows while that reaches 1000.
    std::uint64_t unit = 1000;
    std::size_t i = 0;
    auto tenths = [&] { return (bytes / unit) * 10 + ((bytes % unit) * 10 + unit / 2) / unit; };
    // 999950 bytes give 9990 + 10 = 10000 tenths of a kB, so the loop moves on and MB gives 10
    // tenths: "1,0 MB".
    while (i + 1 < kUnits.size() && tenths() >= 10000) {
        unit *= 1000;
        ++i;
    }
    const std::uint64_t t = tenths();
    return groupedNumber(t / 10) + "," + std::to_string(t % 10) + " " + kUnits[i];
}

std::string durationText(std::uint64_t seconds)
{
    const auto two = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + two(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + two(seconds % 3600 / 60) + " min";
}

}  // namespace tessaro
