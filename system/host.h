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
// (a file that is executable), with `parameters` as its arguments: one text
// as on Windows, which the started program splits by the Windows rules
// (splitParameters; build it with joinArguments). Never goes through a
// command shell, and does not wait for the started program.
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

// Splits a parameter text by the rules of Windows programs
// (CommandLineToArgvW, Qt, the C runtime): blanks and tabs separate outside
// double quotes; double quotes group and are removed; 2n backslashes before
// a double quote give n backslashes, 2n+1 give n backslashes and a literal
// double quote; other backslashes are kept as they are, so
// "C:\Meine Sets.set" is one argument.
std::vector<std::string> splitParameters(const std::string& parameters);

// A whole command line, program name first, split as a Windows program
// gets it: the name ends at the next blank, or when it begins with a double
// quote at the next double quote, backslashes literal; the rest as
// splitParameters. Windows asks the system (CommandLineToArgvW), other hosts
// follow the same rules.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// One argument written so that splitParameters (and every Windows program)
// gives it back unchanged: as it is when it has no blank, tab or double
// quote and is not empty, else in double quotes with the backslashes before
// a double quote or the end doubled and inner double quotes escaped.
std::string quoteArgument(const std::string& argument);
// The arguments, each as quoteArgument writes it, joined by blanks: the
// parameter text for ShellOpen.
std::string joinArguments(const std::vector<std::string>& arguments);

}  // namespace tessaro
