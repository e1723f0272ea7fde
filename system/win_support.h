#pragma once
// Shared by the Windows files of system/ only (never included elsewhere):
// <windows.h> with the program's settings, UTF-8 <-> UTF-16 for the W
// functions, and errors built from GetLastError with the system's own
// message text (the counterpart of errnoError).

#include <string>
#include <string_view>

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

}  // namespace tessaro::win
