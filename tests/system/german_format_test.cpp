// Numbers, sizes and durations in the German form.

#include <gtest/gtest.h>

#include "system/german_format.h"

using namespace tessaro;

TEST(GermanFormat, NumbersSizesDurations)
{
    // Dots group every three digits, right up to the largest 64-bit value.
    const std::pair<std::uint64_t, const char*> numbers[] = {
        {0, "0"}, {999, "999"}, {1000, "1.000"}, {1234, "1.234"}, {406899740, "406.899.740"},
        {18446744073709551615ull, "18.446.744.073.709.551.615"},
    };
    for (const auto& [n, text] : numbers)
        EXPECT_EQ(groupedNumber(n), text);

    // Steps of 1000, one decimal with a comma, rounding half up: 1049 gives 1,049 kB, shown as
    // "1,0 kB", while 1050 gives "1,1 kB". 999,950 rounds to 1000,0 and is shown as "1,0 MB". A
    // single byte is "1 Byte".
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 Bytes"},          {1, "1 Byte"},         {999, "999 Bytes"},      {1000, "1,0 kB"},
        {1049, "1,0 kB"},        {1050, "1,1 kB"},      {999'949, "999,9 kB"},   {999'950, "1,0 MB"},
        {406899740, "406,9 MB"}, {1'234'567'890, "1,2 GB"}, {18446744073709551615ull, "18,4 EB"},
    };
    for (const auto& [n, text] : sizes)
        EXPECT_EQ(sizeText(n), text) << n;

    // Below a minute only seconds are shown, then minutes with two-digit seconds, then hours with
    // two-digit minutes and no seconds: 3725 gives "1 h 02 min". Hours do not roll over into days,
    // so 90000 gives "25 h".
    const std::pair<std::uint64_t, const char*> durations[] = {
        {0, "0 s"}, {59, "59 s"}, {60, "1 min 00 s"}, {125, "2 min 05 s"}, {3599, "59 min 59 s"},
        {3600, "1 h 00 min"}, {3725, "1 h 02 min"}, {90000, "25 h 00 min"},
    };
    for (const auto& [n, text] : durations)
        EXPECT_EQ(durationText(n), text);
}
