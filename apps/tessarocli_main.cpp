// tessarocli: the backup program's work without windows, for servers,
// scripts and tests. Links only the core libraries.
//
//   tessarocli backup SETFILE
//   tessarocli verify [--compare] SETFILE [STOREFOLDER]   (apps/cli_verify.h)
//
// backup: reads the defaults file (defaultsFilePath(): /etc/tessaro.ini,
// or the file named by TESSARO_INI), then SETFILE, applies the defaults
// file's internet switch ([PROG] "MInternet" off, the default: no mail, no
// FTP upload; the set's own switches stay), and makes one run of the same run sequence
// as the window program. The run log goes to standard
// output line by line as it is written. Questions take their preset answer
// at once (the same-day question: back up again), with one exception: the
// command-line program never switches the computer off or sends it to
// standby; a set that asks for it gets a note on standard error instead.
// At the end of the run the set file carries the new "Last=" stamp.
//
// Exit codes (as restic's): 0 everything was saved; 1 the run could not be
// made (SETFILE missing or unreadable, or another run of the set or onto
// its store is in progress: "... läuft bereits"); 2 wrong arguments; 3 the
// run went through but with errors (files, entries or folders that could
// not be saved, sources that vanished during the run, no usable target,
// version pruning or the set file failed, interrupted). The reasons of
// failed files go to standard error at the end, after the log.
// With [PROG] "WarnTage" above 0 the outcome goes into the record beside
// the set (run/overdue_warning.h) and an overdue set is named on standard
// error after the summary.
// SIGINT and SIGTERM ask the run to stop after the current file, as
// "Sicherung abbrechen" does; the run then ends normally with exit code 3.
//
// status: the last result of the set as the status file beside it keeps
// it (run/last_result.h), the next run of its schedule and, with [PROG]
// "WarnTage", whether it is overdue; on standard output. Exit codes: 0 the
// last run saved everything and the set is not overdue; 1 SETFILE missing
// or no set; 2 wrong arguments; 3 otherwise (no run on record, errors,
// failed, aborted, overdue). Reads only; writes nothing.
//
// password-hash: the stored form of the backup window's settings password
// (cli_password.h).

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "apps/cli_password.h"
#include "apps/cli_restore.h"
#include "apps/cli_verify.h"
#include "apps/cli_common.h"
#include "report/run_log.h"
#include "run/backup_run.h"
#include "run/last_result.h"
#include "run/save_progress.h"
#include "run/overdue_warning.h"
#include "run/schedule.h"
#include "sets/defaults_file.h"
#include "sets/set_file.h"
#include "store/compression.h"
#include "system/file_system.h"
#include "system/host.h"

using namespace tessaro;

namespace {

using namespace tessaro::cli;

bool stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

// Questions answered by their presets at once (never switching the machine
// off), output on the terminal, Ctrl-C as "Sicherung abbrechen". The byte
// progress of a transfer is one line on standard error, redrawn in place,
// and only when standard error is a terminal (never in a log file or pipe).
class CliHost : public UnattendedHost {
public:
    explicit CliHost(RunFields& fields) : m_fields(fields), m_progressLine(stderrIsTerminal())
    {
        note = [this](const std::string& text) {
            clearTransferProgress();
            complain(text);
        };
    }

    void pump() override
    {
        if (stopRequested())
            m_fields.abortRequested = true;
    }
    void showError(const std::string& text) override
    {
        clearTransferProgress();
        complain(text);
    }
    // The window program pauses before the mail step; from the command line
    // there is nothing to wait for, and scripts and timers should not pay
    // three seconds a run.
    void waitMs(int) override {}
    bool showsStatus() const override { return false; }

    void setTransferProgress(std::uint64_t done, std::uint64_t total) override
    {
        if (!m_progressLine)
            return;
        // A few redraws a second are enough for a person to follow.
        const auto now = std::chrono::steady_clock::now();
        if (m_shownLength > 0 && done != total && now - m_lastDraw < std::chrono::milliseconds(100))
            return;
        m_lastDraw = now;
        const TransferProgressText t = transferProgressText(done, total);
        drawLine("  " + t.pro + "  " + t.total);
    }
    // The SAVE step's progress on the same line (the run reports it a few
    // times a second). Counted ahead also without a terminal when
    // TESSARO_COUNT_AHEAD=1 (the bench measures what the count costs).
    bool showsSaveProgress() const override { return m_progressLine || m_countAhead; }
    void setSaveProgress(const SaveProgress& p) override
    {
        if (m_progressLine)
            drawLine("  " + saveProgressText(p));
    }
    void clearSaveProgress() override { clearTransferProgress(); }
    void clearTransferProgress() override
    {
        if (m_shownLength == 0)
            return;
        std::fprintf(stderr, "\r%s\r", std::string(m_shownLength, ' ').c_str());
        std::fflush(stderr);
        m_shownLength = 0;
    }

private:
    void drawLine(std::string line)
    {
        // Counted in characters, so that umlauts do not leave a tail.
        std::size_t length = 0;
        for (unsigned char c : line)
            length += (c & 0xC0) != 0x80;
        if (length < m_shownLength)
            line.append(m_shownLength - length, ' ');
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        m_shownLength = length;
    }

    RunFields& m_fields;
    const bool m_progressLine;
    const bool m_countAhead = [] {
        const char* env = std::getenv("TESSARO_COUNT_AHEAD");
        return env && std::string_view(env) == "1";
    }();
    std::size_t m_shownLength = 0;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// What was not saved and why, on standard error: the log on standard
// output names each path ("FEHLER bei: ..."), the reasons are here.
void printSummary(const RunOutcome& o)
{
    constexpr std::size_t kShown = 20;
    const std::size_t shown = std::min(o.failedFiles.size(), kShown);
    for (std::size_t i = 0; i < shown; ++i)
        complain("nicht gesichert: " + o.failedFiles[i].path + ": " + o.failedFiles[i].reason);
    if (o.failedFilesReported > shown)
        complain("... und " + std::to_string(o.failedFilesReported - shown) + " weitere (siehe Log)");
    if (const std::uint64_t n = o.entriesNotSaved(); n > 0)
        complain(std::to_string(n) + (n == 1 ? " Eintrag" : " Einträge") + " nicht gesichert");
    if (o.ftp.uploadRefused)
        complain("FTP: keine Übertragung ohne Verzeichnisdienst (siehe Log)");
    else if (o.ftp.uploadFailed && o.ftp.timedOut)
        complain("FTP: Übertragung abgebrochen: " + o.ftp.timeLimitReason);
    else if (o.ftp.uploadFailed)
        complain("FTP: Übertragung fehlgeschlagen (siehe Log)");
    if (o.ftp.filesFailed > 0)
        complain("FTP: " + std::to_string(o.ftp.filesFailed) + (o.ftp.filesFailed == 1 ? " Datei" : " Dateien")
                 + " nicht übertragen (siehe Log)");
    if (o.ftp.foldersFailed > 0)
        complain("FTP: " + std::to_string(o.ftp.foldersFailed) + " Ordner auf dem Server nicht erreichbar (siehe Log)");
    if (o.ftp.purgeFailed)
        complain("FTP: Entfernen alter Versionen auf dem Server fehlgeschlagen (siehe Log)");
    if (o.mail.tried && !o.mail.delivered)
        complain("Bericht per Mail nicht zugestellt: " + o.mail.reason);
}

// With [PROG] "WarnTage" on: the run goes into the record of the last
// success, and a set whose backups have stopped is named on standard error.
void noteForOverdueWarning(const std::string& setFile, int warnDays, const RunOutcome& outcome,
                           const std::string& runStart)
{
    if (warnDays <= 0)
        return;
    const LocalDateTime now = systemClock().now();
    const auto start = parseGerman(runStart);
    if (Status s = noteRunForWarning(setFile, warnDays, outcome, start ? *start : now, now); !s)
        complain(s.error().describe());
    if (auto record = readSuccessRecord(setFile)) {
        if (const OverdueState state = overdueState(*record, warnDays, now); state.overdue)
            complain(state.text);
    }
}

void usage(std::FILE* out)
{
    std::fputs(
        "Aufruf: tessarocli backup SETDATEI\n"
        "  backup SETDATEI   eine Datensicherung des Sicherungssets ausführen\n"
        "                    (Log auf die Standardausgabe; Rückgabewert 0: alles\n"
        "                    gesichert, 3: mit Fehlern, 1: nicht ausführbar)\n"
        "  verify [--compare] SETDATEI [SICHERUNGSORDNER]\n"
        "                    jede Version und Kopie im Sicherungsziel lesen und\n"
        "                    prüfen (Rückgabewert 0: in Ordnung, 3: Fehler gefunden)\n"
        "  status SETDATEI   das Ergebnis der letzten Sicherung zeigen (Rückgabewert\n"
        "                    0: alles gesichert und nicht überfällig, sonst 3)\n",
        out);
    cli::printRestoreUsage(out);
    cli::printPasswordHashUsage(out);
}

int backupCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].empty()) {
        usage(stderr);
        return kExitUsage;
    }
    const std::string setFile = args[0];
    BackupSet set;
    ProgramDefaults defaults;
    if (const int code = readSetForCommand(setFile, set, defaults); code != kExitOk)
        return code;
    if (const std::string weak = weakKeyReason(set.eschlussel); !weak.empty()) {
        complain(weak);
        return kExitFailed;
    }
    // What the window would not mail or upload, the command line does not
    // either.
    ApplyInternetSwitch(set, defaults.MInternet);

    RunFields fields;
    fields.Edit1 = setFile;
    RunLog log;
    CliHost host(fields);
    log.onAppend = [&host](const std::string& line) {
        host.clearTransferProgress();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    BackupRun run(set, fields, log, host);
    run.setWorkers(defaults.Worker);
    SetBodyDeflater(defaults.ZlibKompatibel ? BodyDeflater::Zlib : BodyDeflater::Fast);
    run.mailStep().setSecurity(mailSecurityFor(defaults));
    run.ftpSteps().session().applyDefaults(defaults);
    // A signal stops the whole run, the FTP steps included: it is not used
    // up by the transfer it stopped.
    run.ftpSteps().clearAbortRequested = nullptr;

    {
        StopSignalGuard stopOnSignal;
        run.SaveAusfuehren();
    }
    host.clearTransferProgress();
    printSummary(run.outcome());
    noteForOverdueWarning(setFile, defaults.WarnTage, run.outcome(), fields.savestartZeit);
    return runExitCode(run.outcome().end);
}

int statusCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].empty()) {
        usage(stderr);
        return kExitUsage;
    }
    const std::string setFile = args[0];
    BackupSet set;
    ProgramDefaults defaults;
    if (const int code = readSetForCommand(setFile, set, defaults); code != kExitOk)
        return code;
    auto status = readSetStatus(setFile);
    if (!status && status.error().code != ErrorCode::NotFound) {
        complain(status.error().describe());
        return kExitFailed;
    }
    const LastResult result = status ? lastResult(*status) : LastResult{};
    const LocalDateTime now = systemClock().now();
    std::string overdue;
    if (defaults.WarnTage > 0 && status)
        overdue = overdueState(successRecordOf(*status), defaults.WarnTage, now).text;
    const SetHealth health = setHealth(result, overdue, nextRunText(set.edIntervall, set.mi, now));
    for (const std::string& line : health.lines)
        std::printf("%s\n", line.c_str());
    return health.good ? kExitOk : kExitWithErrors;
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
    {"verify", cli::verifyCommand},
    {"status", statusCommand},
    {"password-hash", cli::passwordHashCommand},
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
