#pragma once
// What tests need from the host beyond the program's system/ layer, the
// same on POSIX and on Windows (the Windows cross build runs the tests under
// Wine): a private temporary folder, environment variables, exact file
// dates, paths for std::filesystem, and starting a built program without a
// shell between.
//
// Paths are UTF-8 strings in the host's form, as everywhere in the program.
// std::filesystem takes a narrow string in the ANSI code page on Windows;
// go through fsPath() and utf8Of() whenever a name may hold more than ASCII.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "system/clock.h"
#include "system/file_system.h"
#include "system/host.h"
#include "system/text_codec.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/utime.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tessaro::test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
inline std::wstring wideOf(const std::string& utf8)
{
    const std::u16string u = utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}
#else
inline constexpr bool kWindows = false;
#endif

// A path or a text holding paths with "/" for every separator. On Windows,
// where "\\" and "/" both separate, tests keep their folders in this form
// and compare what the program reports through it, so one expectation
// such as dir + "/a/b.txt" serves both hosts. Unchanged on POSIX.
inline std::string slashes(std::string text)
{
#ifdef _WIN32
    for (char& c : text)
        if (c == '\\')
            c = '/';
#endif
    return text;
}

inline std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& p)
{
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

inline void setEnv(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    // _wputenv_s changes the process environment too, which started
    // programs inherit.
    _wputenv_s(wideOf(name).c_str(), wideOf(value).c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetEnv(const std::string& name)
{
#ifdef _WIN32
    _wputenv_s(wideOf(name).c_str(), L"");
#else
    ::unsetenv(name.c_str());
#endif
}

// Local time as the tests expect it: Central European time with its summer
// time. On POSIX through TZ; on Windows the time zone belongs to the system,
// and the test runner (tests/CMakeLists.txt) starts Wine in that zone.
inline void useBerlinTime()
{
#ifndef _WIN32
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
#endif
}

// The folder temporary test folders go below: TMPDIR or /tmp on POSIX,
// the user's temporary folder on Windows.
inline std::string tempBase()
{
#ifdef _WIN32
    std::error_code ec;
    std::string base = utf8Of(std::filesystem::temp_directory_path(ec));
    while (base.size() > 3 && (base.back() == '\\' || base.back() == '/'))
        base.pop_back();
    return base;
#else
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
#endif
}

// A new, empty folder with a unique name below `base`.
inline std::string makeTempDir(const std::string& prefix, const std::string& base = tempBase())
{
    static std::random_device rd;
    for (;;) {
        const std::string dir = joinPath(base, prefix + "-" + std::to_string(rd()));
        std::error_code ec;
        if (std::filesystem::create_directory(fsPath(dir), ec))
            return dir;
        if (ec)
            return {};
    }
}

// Dates a file exactly (the second and, on POSIX, the nanoseconds), past
// the program's own file system, which rounds to two seconds.
inline bool setFileTime(const std::string& path, const LocalDateTime& t, long nanos = 0)
{
#ifdef _WIN32
    (void)nanos;
    __utimbuf64 times{};
    times.actime = fromLocal(t);
    times.modtime = times.actime;
    return _wutime64(wideOf(path).c_str(), &times) == 0;
#else
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = fromLocal(t);
    ts[1].tv_nsec = nanos;
    return ::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

// Writes a file, creating its folders.
inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(fsPath(parentPath(path)), ec);
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::string& path)
{
    auto r = readWholeFile(path);
    return r ? *r : std::string("<unreadable>");
}

struct ProgramResult {
    int exitCode = -1;  // -1: could not start or did not end normally
    std::string out;    // line ends "\n" (a Windows program writes "\r\n")
    std::string err;
};

// Starts a program with these arguments (argv[0] is the program, by its
// full path), `input` on its standard input, in the folder `workDir` (empty:
// this process's), and waits for it. No shell: the arguments reach it as
// they are (on Windows through the command line, quoted by joinArguments,
// which the program splits back). The environment is this process's own;
// change it with setEnv.
inline ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input = "",
                                const std::string& workDir = "")
{
    ProgramResult r;
    const std::string dir = makeTempDir("tessaro-run");
    if (dir.empty() || argv.empty())
        return r;
    const std::string in = joinPath(dir, "in"), out = joinPath(dir, "out"), err = joinPath(dir, "err");
    writeBytes(in, input);
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    // The C runtime hands its descriptors 0 to 2 to the program it starts.
    const int fin = _wopen(wideOf(in).c_str(), _O_RDONLY | _O_BINARY);
    const int fout = _wopen(wideOf(out).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    const int ferr = _wopen(wideOf(err).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    const int saved[3] = {_dup(0), _dup(1), _dup(2)};
    _dup2(fin, 0);
    _dup2(fout, 1);
    _dup2(ferr, 2);
    std::vector<std::wstring> wide;
    for (const auto& a : argv)
        wide.push_back(wideOf(quoteArgument(a)));
    std::vector<const wchar_t*> args;
    for (const auto& w : wide)
        args.push_back(w.c_str());
    args.push_back(nullptr);
    // The started program takes its working folder from this one.
    std::error_code ec;
    const std::filesystem::path before = std::filesystem::current_path(ec);
    if (!workDir.empty())
        std::filesystem::current_path(fsPath(workDir), ec);
    const intptr_t code = _wspawnv(_P_WAIT, wideOf(argv[0]).c_str(), args.data());
    if (!workDir.empty())
        std::filesystem::current_path(before, ec);
    for (int fd = 0; fd < 3; ++fd) {
        if (saved[fd] >= 0) {
            _dup2(saved[fd], fd);
            _close(saved[fd]);
        }
    }
    _close(fin);
    _close(fout);
    _close(ferr);
    r.exitCode = code < 0 ? -1 : static_cast<int>(code);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        r.exitCode = done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
#endif
    r.out = readBytes(out);
    r.err = readBytes(err);
#ifdef _WIN32
    for (std::string* text : {&r.out, &r.err}) {
        std::string plain;
        for (std::size_t i = 0; i < text->size(); ++i)
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n'))
                plain.push_back((*text)[i]);
        *text = plain;
    }
#endif
    std::error_code removed;
    std::filesystem::remove_all(fsPath(dir), removed);
    return r;
}

}  // namespace tessaro::test
