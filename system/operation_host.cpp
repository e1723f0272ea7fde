#include "system/operation_host.h"

#include <cmath>

namespace tessaro {

namespace {

// Fixed-point with `decimals` places and a decimal comma, no thousands
// separator (as the window has always shown it). Built by hand: the C
// library's formatting follows the process locale, which a window program
// takes from the environment.
std::string germanFixed(double value, int decimals)
{
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const auto scaled = static_cast<std::uint64_t>(std::llround(value * static_cast<double>(scale)));
    std::string frac = std::to_string(scaled % scale);
    frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
    return std::to_string(scaled / scale) + "," + frac;
}

}  // namespace

TransferProgressText transferProgressText(std::uint64_t done, std::uint64_t total)
{
    TransferProgressText t;
    t.maximum = total == 0 ? 1 : total;
    t.position = done;
    const double expected = static_cast<double>(t.maximum);
    t.pro = germanFixed(static_cast<double>(done) / expected * 100.0, 2) + " %";
    t.total = germanFixed(static_cast<double>(done) / 1024.0, 3) + "kB von " + germanFixed(expected / 1024.0, 3);
    return t;
}

}  // namespace tessaro
