// Small pieces the Windows files of system/ share (system/win_support.h).

#include <string>
#include <string_view>

#include "system/win_support.h"

namespace tessaro::win {

// Sizes the result with a first call and fills it with a second. An empty input or a failed sizing
// call gives an empty string.
std::wstring toWide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // Flags 0: an invalid sequence becomes U+FFFD instead of failing, as
    // utf8ToUtf16 does.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The same two-call pattern as toWide, in the other direction.
std::string toUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string systemMessage(unsigned long err)
{
    wchar_t* buf = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate buf, which must be freed with
    // LocalFree. Language 0 lets the system pick its default.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text;
    if (n > 0 && buf)
        text.assign(buf, n);
    if (buf)
        LocalFree(buf);
    // The system's texts end in ".\r\n"; inside the parentheses of a log
    // line neither belongs there (strerror's texts have neither).
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '
                             || text.back() == L'.'))
        text.pop_back();
    // An unknown code, or one whose text was only punctuation and line ends, falls back to the
    // bare number.
    if (text.empty())
        return "Systemfehler " + std::to_string(err);
    return toUtf8(text);
}

Error systemError(const std::string& what, const std::string& path, unsigned long err)
{
    Error e;
    e.sysError = static_cast<int>(err);
    e.path = path;
    // Codes callers can act on get their own ErrorCode; everything else counts as Io. The message
    // always carries the system text.
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:  // a file where a folder was expected (ENOTDIR)
        e.code = ErrorCode::NotFound;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        e.code = ErrorCode::NoSpace;
        break;
    default:
        e.code = ErrorCode::Io;
        break;
    }
    e.message = what + " (" + systemMessage(err) + ")";
    return e;
}

bool localToUtc(const LocalDateTime& local, FILETIME& utc)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(local.year);
    st.wMonth = static_cast<WORD>(local.month);
    st.wDay = static_cast<WORD>(local.day);
    st.wHour = static_cast<WORD>(local.hour);
    st.wMinute = static_cast<WORD>(local.minute);
    st.wSecond = static_cast<WORD>(local.second);
    SYSTEMTIME u{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &st, &u) || !SystemTimeToFileTime(&u, &utc))
        return false;
    // A time that survives the round trip unchanged was converted as it stands.
    if (utcToLocal(utc) == local)
        return true;
    // A time in the spring gap, which the system reads as summer time (so
    // 02:30 would come back as 01:30): take it as standard time instead.
    TIME_ZONE_INFORMATION tz{};
    // Without zone data, or for a time that cannot be read, the system's first result stays.
    if (GetTimeZoneInformation(&tz) == TIME_ZONE_ID_INVALID)
        return true;
    FILETIME asIfUtc{};
    if (!SystemTimeToFileTime(&st, &asIfUtc))
        return true;
    ULARGE_INTEGER v{};
    v.LowPart = asIfUtc.dwLowDateTime;
    v.HighPart = asIfUtc.dwHighDateTime;
    // UTC is local time plus the bias in minutes, and FILETIME counts 100-ns steps, so one minute
    // is 60*10^7. Example: with Bias -60 and StandardBias 0, 02:30 taken as UTC less one hour
    // gives 01:30 UTC, which is 03:30 summer time.
    v.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(tz.Bias + tz.StandardBias) * 60LL * 10000000LL);
    utc.dwLowDateTime = v.LowPart;
    utc.dwHighDateTime = v.HighPart;
    return true;
}

LocalDateTime utcToLocal(const FILETIME& utc)
{
    SYSTEMTIME st{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utc, &st) || !SystemTimeToTzSpecificLocalTime(nullptr, &st, &local))
        return {};
    // The milliseconds and weekday of the system time are dropped.
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace tessaro::win
