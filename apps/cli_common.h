#pragma once
// What the subcommands of tessarocli share: exit codes, the stop request
// from Ctrl-C/SIGTERM, and error output.

#include <csignal>
#include <cstdio>
#include <string>

#include "sets/defaults_file.h"
#include "sets/set_file.h"
#include "system/file_system.h"
#include "system/host.h"

namespace tessaro::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // could not start (set, path, key file)
constexpr int kExitUsage = 2;       // wrong arguments
constexpr int kExitWithErrors = 3;  // done, but some entries failed or stopped

inline volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" inline void onCliStopSignal(int)
{
    g_stopRequested = 1;
}

inline bool stopRequested()
{
    return g_stopRequested != 0;
}

// While it lives, SIGINT and SIGTERM only ask the running work to stop at
// its next safe point (as "Sicherung abbrechen" / "Aktion abbrechen" do).
class StopSignalGuard {
public:
    StopSignalGuard()
    {
        g_stopRequested = 0;
        std::signal(SIGINT, onCliStopSignal);
        std::signal(SIGTERM, onCliStopSignal);
    }
    ~StopSignalGuard()
    {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    StopSignalGuard(const StopSignalGuard&) = delete;
    StopSignalGuard& operator=(const StopSignalGuard&) = delete;
};

inline void complain(const std::string& text)
{
    std::fprintf(stderr, "tessarocli: %s\n", text.c_str());
}

// Reads the set named on the command line over the machine's defaults:
// kExitOk, or kExitFailed after saying why (missing, unreadable, no set).
inline int readSetForCommand(const std::string& setFile, BackupSet& set, ProgramDefaults& defaults)
{
    if (fileSystem().kind(setFile) != FileKind::File) {
        complain("Sicherungsset nicht gefunden: " + setFile);
        return kExitFailed;
    }
    (void)ReadTessaroIni(set, defaults, defaultsFilePath());
    if (Status read = Readini(set, setFile); !read) {
        complain(read.error().describe());
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace tessaro::cli
