#pragma once
// Shared by the Windows files of system/ only (never included elsewhere):
// <windows.h> with the program's settings, UTF-8 <-> UTF-16 for the W
// functions, and errors built from GetLastError with the system's own
// message text (the counterpart of errnoError).

#include <string>
#include <string_view>

#include "system/clock.h"
#include "system/result.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tessaro::win {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
std::string systemMessage(unsigned long err);
Error systemError(const std::string& what, const std::string& path, unsigned long err);

// Local time <-> UTC through the system's time zone (the one Explorer shows
// file dates in), never the C library's, which follows a TZ variable of its
// own. A local time in the spring gap counts as standard time (so 02:30
// becomes 03:30 summer time, as mktime does on POSIX). false when the time
// cannot be converted.
bool localToUtc(const LocalDateTime& local, FILETIME& utc);
// Zero when the time cannot be converted.
LocalDateTime utcToLocal(const FILETIME& utc);

}  // namespace tessaro::win
