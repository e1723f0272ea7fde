// Local time on Windows: through the system's time zone, as the file dates
// of file_system_win.cpp. The C runtime's localtime and mktime would follow
// a TZ variable (set by MSYS, Cygwin or a user's environment) that the rest
// of Windows ignores, and put the run log's times and the dates compared
// with file dates an hour or more apart.

#include "system/clock.h"
#include "system/win_support.h"

namespace tessaro {

namespace {

// 100-ns intervals between 1601-01-01 (FILETIME) and 1970-01-01 (time_t).
constexpr long long kEpochDiff = 116444736000000000LL;

}  // namespace

LocalDateTime toLocal(std::time_t t)
{
    const unsigned long long u = static_cast<unsigned long long>(static_cast<long long>(t) * 10000000LL + kEpochDiff);
    FILETIME ft{};
    ft.dwLowDateTime = static_cast<DWORD>(u);
    ft.dwHighDateTime = static_cast<DWORD>(u >> 32);
    return win::utcToLocal(ft);
}

std::time_t fromLocal(const LocalDateTime& lt)
{
    FILETIME ft{};
    if (!win::localToUtc(lt, ft))
        return static_cast<std::time_t>(-1);
    const long long u = static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32)
                                               | ft.dwLowDateTime);
    return static_cast<std::time_t>((u - kEpochDiff) / 10000000LL);
}

}  // namespace tessaro
