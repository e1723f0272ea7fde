#pragma once
// Host services that differ between Windows and POSIX: the temporary folder,
// the location of the defaults file, opening a file "with the shell".

#include <string>
#include <vector>

#include "system/result.h"

namespace tessaro {

// The private temporary folder of this user, with a trailing separator.
// POSIX: <TMPDIR or /tmp>/tessaro-<uid>/, created with mode 0700 and
// checked to be a real folder owned by the user and closed to others; when
// that name is taken by something else, a fresh private folder is made.
Result<std::string> TempPath();

// The defaults file "tessaro.ini": on Windows in the Windows directory, on
// POSIX /etc/tessaro.ini. The environment variable TESSARO_INI names
// another file (tests and unusual installations use it).
std::string defaultsFilePath();

// Shell result codes follow the Windows convention: above 32 means success.
inline constexpr int kShellOk = 42;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellFailed = 31;

// Show commands as in the Windows API (only normal/hidden matter here).
inline constexpr int SW_HIDE_ = 0;
inline constexpr int SW_SHOWNORMAL_ = 1;

// Opens a document with the desktop's default handler or starts a program
// (a file that is executable), with `parameters` as its arguments (split at
// blanks, double quotes group). Never goes through a command shell, and
// does not wait for the started program.
int ShellOpen(const std::string& file, const std::string& parameters, const std::string& workDir, int showCmd);
// The same, elevated where the host has a means for it; on POSIX it starts
// normally.
int ShellOpenAsAdmin(const std::string& file, const std::string& parameters, const std::string& workDir,
                     int showCmd);

#ifndef _WIN32
// Starts argv[0] (a path, or a name looked up in PATH) with the other
// elements as its arguments, each passed as it is: no command shell, no
// splitting. Does not wait for the program. kShellOk when it was started
// (a program that then cannot be executed ends with code 127),
// kShellFileNotFound for a path that does not exist.
int StartDetached(const std::vector<std::string>& argv, const std::string& workDir = {});
#endif

// The program's arguments as UTF-8, the program name first. POSIX: argv as
// given; Windows: the UTF-16 command line, so that names outside the ANSI
// code page arrive intact.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Splits a parameter text at blanks; double quotes group blanks into one
// argument and are removed.
std::vector<std::string> splitParameters(const std::string& parameters);

}  // namespace tessaro
