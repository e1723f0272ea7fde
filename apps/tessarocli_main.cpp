// tessarocli: the backup program's work without windows, for servers,
// scripts and tests. Links only the core libraries.
//
//   tessarocli backup SETFILE
//
// backup: reads the defaults file (defaultsFilePath(): /etc/tessaro.ini,
// or the file named by TESSARO_INI), then SETFILE, and makes one run of the
// same run sequence as the window program. The run log goes to standard
// output line by line as it is written. Questions take their preset answer
// at once (the same-day question: back up again), with one exception: the
// command-line program never switches the computer off or sends it to
// standby; a set that asks for it gets a note on standard error instead.
// At the end of the run the set file carries the new "Last=" stamp.
//
// Exit codes (as restic's): 0 everything was saved; 1 the run could not be
// made (SETFILE missing or unreadable); 2 wrong arguments; 3 the run went
// through but with errors (entries or folders that could not be saved, no
// usable target, version pruning or the set file failed, interrupted).
// SIGINT and SIGTERM ask the run to stop after the current file, as
// "Sicherung abbrechen" does; the run then ends normally with exit code 3.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli_restore.h"
#include "apps/cli_common.h"
#include "report/run_log.h"
#include "run/backup_run.h"
#include "sets/defaults_file.h"
#include "sets/set_file.h"
#include "system/file_system.h"
#include "system/host.h"

using namespace tessaro;

namespace {

using namespace tessaro::cli;

// Questions answered by their presets at once (never switching the machine
// off), output on the terminal, Ctrl-C as "Sicherung abbrechen".
class CliHost : public UnattendedHost {
public:
    explicit CliHost(RunFields& fields) : m_fields(fields)
    {
        note = [](const std::string& text) { complain(text); };
    }

    void pump() override
    {
        if (stopRequested())
            m_fields.abortRequested = true;
    }
    void showError(const std::string& text) override { complain(text); }
    // The window program pauses before the mail step; from the command line
    // there is nothing to wait for, and scripts and timers should not pay
    // three seconds a run.
    void waitMs(int) override {}
    bool showsStatus() const override { return false; }

private:
    RunFields& m_fields;
};

void usage(std::FILE* out)
{
    std::fputs(
        "Aufruf: tessarocli backup SETDATEI\n"
        "  backup SETDATEI   eine Datensicherung des Sicherungssets ausführen\n"
        "                    (Log auf die Standardausgabe; Rückgabewert 0: alles\n"
        "                    gesichert, 3: mit Fehlern, 1: nicht ausführbar)\n",
        out);
    cli::printRestoreUsage(out);
}

int backupCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].empty()) {
        usage(stderr);
        return kExitUsage;
    }
    const std::string setFile = args[0];
    if (fileSystem().kind(setFile) != FileKind::File) {
        complain("Sicherungsset nicht gefunden: " + setFile);
        return kExitFailed;
    }

    BackupSet set;
    ProgramDefaults defaults;
    (void)ReadTessaroIni(set, defaults, defaultsFilePath());
    if (Status read = Readini(set, setFile); !read) {
        complain(read.error().describe());
        return kExitFailed;
    }

    RunFields fields;
    fields.Edit1 = setFile;
    RunLog log;
    log.onAppend = [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    CliHost host(fields);
    BackupRun run(set, fields, log, host);

    {
        StopSignalGuard stopOnSignal;
        run.SaveAusfuehren();
    }

    return run.outcome().everythingSaved() ? kExitOk : kExitWithErrors;
}

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

// Later commands (restore, versions) join this table.
const Command kCommands[] = {
    {"backup", backupCommand},
    {"restore", cli::restoreCommand},
    {"versions", cli::versionsCommand},
};

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string> args = commandLineArguments(argc, argv);
    if (args.size() < 2) {
        usage(stderr);
        return kExitUsage;
    }
    const std::string_view name = args[1];
    if (name == "-h" || name == "--help" || name == "help") {
        usage(stdout);
        return kExitOk;
    }
    for (const Command& c : kCommands) {
        if (name == c.name)
            return c.run(std::vector<std::string>(args.begin() + 2, args.end()));
    }
    complain("unbekannter Befehl: " + args[1]);
    usage(stderr);
    return kExitUsage;
}
