/*
 * Implements the restore and versions subcommands on top of the restore engine. restoreCommand
 * parses the options, reads the set and takes the key from the set, a key file or standard input.
 * It checks the store path and the new folder, then fills a RestorePage as the restore window
 * would. It runs Button2Click for a folder or restoreOneFile for a single store file while a
 * StopSignalGuard is alive. StdoutLog and CliRestoreHost stand in for the window's log page and
 * dialogs, and exitCodeFor turns the outcome into the exit code.
 */
#include "apps/cli_restore.h"

#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include "restore/restore_command.h"
#include "restore/restore_rules.h"
#include "restore/restore_engine.h"
#include "restore/version_choice.h"
#include "sets/restore_set.h"
#include "apps/cli_common.h"
#include "apps/cli_input.h"
#include "store/store_paths.h"
#include "system/file_system.h"
#include "system/host.h"
#include "system/text_codec.h"

namespace tessaro::cli {
namespace {

// The first line of a text, without its line end.
std::string firstLine(std::string_view text)
{
    // find_first_of returns npos when there is no line end, and substr then keeps the whole text:
    // "abc\r\ndef" gives "abc", and "abc" gives "abc".
    const std::size_t end = text.find_first_of("\r\n");
    return std::string(text.substr(0, end));
}

// Keys are UTF-8 here; a key file in the Windows code page (as set files
// are) is read as Windows-1252.
std::string keyText(const std::string& bytes)
{
    return isValidUtf8(bytes) ? bytes : cp1252ToUtf8(bytes);
}

std::optional<std::string> readKeyFromStdin()
{
    const auto line = readSecretLine("Schlüssel: ", stdinIsTerminal());
    // End of input without a read error gives an empty key, not a failure; only an error on stdin
    // returns nullopt.
    if (!line && std::ferror(stdin))
        return std::nullopt;
    return keyText(firstLine(line.value_or(std::string())));
}

// Asks on the terminal; without one the existing file is kept.
bool askOnTerminal(const std::string& text, const std::string& title)
{
    if (!stdinIsTerminal())
        return false;
    std::fprintf(stderr, "%s %s [j/N] ", title.c_str(), text.c_str());
    std::fflush(stderr);
    char answer[64];
    // A failed read, such as end of input, counts as no, so the existing file is kept.
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    // Only the first character after leading blanks and tabs counts: j, J, y or Y mean yes, and
    // anything else, an empty line included, means no.
    const char c = answer[std::strspn(answer, " \t")];
    return c == 'j' || c == 'J' || c == 'y' || c == 'Y';
}

bool isInside(const std::string& inner, const std::string& outer)
{
    // A prefix test plus a boundary check, so that a sibling sharing the prefix is not counted as
    // inside. With outer "/a/b", both "/a/b" and "/a/b/c" are inside, but "/a/bc" is not. An outer
    // path that ends in the separator accepts any longer path with that prefix.
    if (inner.compare(0, outer.size(), outer) != 0)
        return false;
    return inner.size() == outer.size() || inner[outer.size()] == kPathSep || outer.back() == kPathSep;
}

// Standard output as the log page.
class StdoutLog : public LogSink {
public:
    // Each line is flushed at once, so the log can be followed while the restore runs, also
    // through a pipe.
    void append(const std::string& line) override
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        ++m_lines;
    }
    std::size_t lineCount() const override { return m_lines; }
    // Lines already written to standard output cannot be taken back, so clearing does nothing.
    void clear() override {}

private:
    std::size_t m_lines = 0;
};

class CliRestoreHost : public RestoreHost {
public:
    explicit CliRestoreHost(RestoreFields& fields) : m_fields(fields) {}
    void showMessage(const std::string& text) override { complain(text); }
    void showError(const std::string& text) override { complain(text); }
    // This is where a stop request set by the signal handler is copied into fields.abortRequested,
    // which the run's abortRequested callback reads.
    void pump() override
    {
        if (stopRequested())
            m_fields.abortRequested = true;
    }
    bool askReplace(const std::string& text, const std::string& title) override { return askOnTerminal(text, title); }
    void entryFailed(const Error& why) override { complain(why.describe()); }

private:
    RestoreFields& m_fields;
};

// The parsed command line. Defaults: newest version, ask before replacing, and the set's own key.
// positional must end up holding exactly SETFILE and STOREPATH.
struct RestoreArgs {
    int version = kVersionNewest;
    std::string until;
    std::string to;
    bool overwrite = false;
    std::string keyFile;
    bool keyStdin = false;
    std::vector<std::string> positional;
};

// Reads the options; nullopt (after a message) when they make no sense.
std::optional<RestoreArgs> parseRestoreArgs(const std::vector<std::string>& args)
{
    RestoreArgs r;
    int versionOptions = 0;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Arguments are positional when they do not start with '-', are empty, are a lone "-", or
        // come after "--".
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            r.positional.push_back(a);
            continue;
        }
        // "--name VALUE" or "--name=VALUE".
        auto value = [&](std::string_view name, std::string& out) {
            // A bare name consumes the next argument by advancing i, so the loop skips it; a
            // missing value fails. The "=" form takes everything after the name plus one
            // character, so "--to=/x" gives "/x".
            if (a == name) {
                if (i + 1 >= args.size())
                    return false;
                out = args[++i];
                return true;
            }
            out = a.substr(name.size() + 1);
            return true;
        };
        auto is = [&](std::string_view name) {
            // Matches the exact name or the name followed by '=', so "--tox" is not taken for
            // "--to" and is reported as an unknown option.
            return a == name || (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=');
        };
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "--first") {
            r.version = kVersionFirst;
            ++versionOptions;
        } else if (a == "--newest") {
            r.version = kVersionNewest;
            ++versionOptions;
        } else if (is("--until")) {
            if (!value("--until", r.until))
                return std::nullopt;
            r.version = kVersionUpTo;
            ++versionOptions;
        } else if (is("--to")) {
            // --to and --key-file also refuse an empty value, so "--to=" fails.
            if (!value("--to", r.to) || r.to.empty())
                return std::nullopt;
        } else if (a == "--ask") {
            // --ask and --overwrite are not counted against each other; the last one given wins.
            r.overwrite = false;
        } else if (a == "--overwrite") {
            r.overwrite = true;
        } else if (is("--key-file")) {
            if (!value("--key-file", r.keyFile) || r.keyFile.empty())
                return std::nullopt;
        } else if (a == "--key-stdin") {
            r.keyStdin = true;
        } else if (a.rfind("--key", 0) == 0) {
            complain("Der Schlüssel wird nie als Argument angegeben (--key-file DATEI oder --key-stdin)");
            return std::nullopt;
        } else {
            complain("unbekannte Option: " + a);
            return std::nullopt;
        }
    }
    // Each version option counts, even a repeated one, so "--newest --newest" is refused as well.
    if (versionOptions > 1) {
        complain("nur eine von --first, --newest, --until");
        return std::nullopt;
    }
    if (!r.keyFile.empty() && r.keyStdin) {
        complain("nur eine von --key-file, --key-stdin");
        return std::nullopt;
    }
    // The --until text is only validated here; restoreCommand splits it again later for the page
    // fields.
    if (r.version == kVersionUpTo && !parseGerman(r.until)) {
        complain("kein Datum mit Uhrzeit (TT.MM.JJJJ hh:mm[:ss]): " + r.until);
        return std::nullopt;
    }
    // A wrong number of positional arguments returns nullopt without a message of its own;
    // restoreCommand then prints the usage.
    if (r.positional.size() != 2 || r.positional[0].empty() || r.positional[1].empty())
        return std::nullopt;
    return r;
}

// Reads the set; the message is given here.
bool readSet(const std::string& setFile, RestoreSetSettings& settings)
{
    if (fileSystem().kind(setFile) != FileKind::File) {
        complain("Sicherungsset nicht gefunden: " + setFile);
        return false;
    }
    // The defaults file path goes along with the set file, so that Readini reads both into the
    // restore settings.
    if (Status read = Readini(settings, setFile, defaultsFilePath()); !read) {
        complain(read.error().describe());
        return false;
    }
    return true;
}

int exitCodeFor(const RestoreOutcome& o)
{
    // Refused, Busy and BadMoment mean nothing was restored (1). An abort is 3 even when no entry
    // failed. Completed gives 0 only with no failed entries; declined files do not count as
    // failures. The return after the switch covers a value outside the listed ends.
    switch (o.end) {
    case RestoreOutcome::End::Refused:
    case RestoreOutcome::End::Busy:
    case RestoreOutcome::End::BadMoment: return kExitFailed;
    case RestoreOutcome::End::Aborted: return kExitWithErrors;
    case RestoreOutcome::End::Completed: return o.failed == 0 ? kExitOk : kExitWithErrors;
    }
    return kExitFailed;
}

// One store file: its series (through the 00001 file) or the plain copy.
RestoreOutcome restoreOneFile(const std::string& file, const RestorePage& page, RestoreFields& fields,
                              LogSink& log, RestoreHost& host)
{
    RestoreOutcome outcome;
    // Only a path containing '$' lies in a store; any other path gets the message and a default
    // outcome without the engine being run.
    if (file.find('$') == std::string::npos) {
        host.showMessage(restoretext::kNoStorePath);
        return outcome;
    }
    // Any member of a series stands for the series, which is anchored on
    // its 00001 file.
    std::string entry = file;
    const std::string name = fileNamePart(file);
    // A name that parses as a version name is replaced by the version-1 name of its base in the
    // same folder. A name that does not parse is restored as a plain copy.
    if (const auto v = ParseVersionName(name))
        entry = joinPath(parentPath(file), VersionName(v->base, 1));

    RestoreRun run;
    run.ctx.log = &log;
    run.ctx.pump = [&host] { host.pump(); };
    // The callbacks hold host and fields by reference; both are owned by the caller and outlive
    // run, which is local to this function.
    run.ctx.abortRequested = [&fields] { return fields.abortRequested; };
    run.key = page.eschlussel;
    run.kinds = StoreFileKinds(page.ZS);
    run.mode = page.Version;
    if (page.Version == kVersionUpTo)
        run.moment = parseGerman(page.Erldat + " " + page.Erltime).value_or(LocalDateTime{});
    run.ask = page.frag;
    run.askReplace = [&host](const std::string& text, const std::string& title) {
        return host.askReplace(text, title);
    };
    run.onError = [&host](const Error& e) { host.entryFailed(e); };

    log.append(restoretext::kStart);
    // A missing first version counts as one failed entry, so the run still ends as Completed and
    // gives exit code 3.
    if (fileSystem().kind(entry) == FileKind::Missing) {
        log.append(restoretext::notRestoredLine(entry));
        host.entryFailed(Error{ErrorCode::NotFound, "erste Version der Reihe fehlt", entry});
        ++run.failed;
    } else {
        // Art 1 means restore below the folder given with --to; an empty folder means restore to
        // the source paths.
        const std::string newFolder = page.Art == 1 ? page.Zieldir : std::string();
        (void)RestoreEntry(run, entry, newFolder, parentPath(entry));
    }
    log.append(restoretext::kDone);
    // Aborted is reported whenever the flag was set, even if every entry had already been done.
    outcome.end = fields.abortRequested ? RestoreOutcome::End::Aborted : RestoreOutcome::End::Completed;
    outcome.seriesRestored = run.seriesRestored;
    outcome.filesCopied = run.filesCopied;
    outcome.declined = run.declined;
    outcome.failed = run.failed;
    return outcome;
}

}  // namespace

void printRestoreUsage(std::FILE* out)
{
    std::fputs(
        "        tessarocli restore [OPTIONEN] SETDATEI SICHERUNGSPFAD\n"
        "        tessarocli versions SETDATEI VERSIONSDATEI\n"
        "  restore           einen Ordner der Sicherung (Pfad mit \"$\") oder eine\n"
        "                    Datei daraus zurückladen (Log auf die Standardausgabe;\n"
        "                    Rückgabewert 0: alles zurückgeladen, 3: mit Fehlern,\n"
        "                    1: nicht ausführbar, 2: falscher Aufruf)\n"
        "    --first         Ursprungsversion zurückladen\n"
        "    --newest        neueste Version zurückladen (Vorgabe)\n"
        "    --until \"TT.MM.JJJJ hh:mm[:ss]\"\n"
        "                    die Version, die vor diesem Zeitpunkt galt\n"
        "    --to ORDNER     auf neues Verzeichnis statt auf den Ursprungspfad\n"
        "    --ask           vor Überschreiben nachfragen (Vorgabe; ohne Terminal:\n"
        "                    vorhandene Dateien bleiben)\n"
        "    --overwrite     vorhandene Dateien ohne Frage ersetzen\n"
        "    --key-file DATEI  Schlüssel aus der ersten Zeile von DATEI\n"
        "    --key-stdin     Schlüssel von der Standardeingabe\n"
        "                    (ohne beide: der Schlüssel der SETDATEI)\n"
        "  versions          die Versionen einer Datei mit ihren Datumsangaben\n",
        out);
}

int restoreCommand(const std::vector<std::string>& args)
{
    const auto parsed = parseRestoreArgs(args);
    if (!parsed) {
        std::fputs("Aufruf:\n", stderr);
        printRestoreUsage(stderr);
        return kExitUsage;
    }
    const RestoreArgs& a = *parsed;

    RestoreSetSettings settings;
    if (!readSet(a.positional[0], settings))
        return kExitFailed;

    RestorePage page;
    page.eschlussel = settings.eschlussel;
    page.ZS = settings.ZS;
    // Key precedence: --key-file, else --key-stdin, else the set's own key. parseRestoreArgs has
    // already refused giving both of the first two.
    if (!a.keyFile.empty()) {
        auto bytes = readWholeFile(a.keyFile);
        if (!bytes) {
            complain(bytes.error().describe());
            return kExitFailed;
        }
        // Only the first line of the key file is used, and it is converted from Windows-1252 when
        // it is not UTF-8.
        page.eschlussel = keyText(firstLine(*bytes));
    } else if (a.keyStdin) {
        auto key = readKeyFromStdin();
        if (!key) {
            complain("Schlüssel kann nicht von der Standardeingabe gelesen werden");
            return kExitFailed;
        }
        page.eschlussel = *key;
    }

    const std::string storePath = normalPath(a.positional[1]);
    const FileKind kind = fileSystem().kind(storePath);
    // A missing path, or anything other than a folder or file, fails with 1 before anything is
    // restored.
    if (kind != FileKind::Directory && kind != FileKind::File) {
        complain("Sicherungspfad nicht gefunden: " + storePath);
        return kExitFailed;
    }
    page.StartDir = storePath;
    if (!a.to.empty()) {
        page.Art = 1;
        page.Zieldir = normalPath(a.to);
        // For a single store file, the folder holding it is what the new folder must not lie
        // inside.
        const std::string storeFolder = kind == FileKind::Directory ? storePath : parentPath(storePath);
        // Restored, deciphered files must not mix into the store: not below
        // the folder given, nor anywhere else below its store root.
        if (isInside(page.Zieldir, storeFolder) ||
            newFolderInsideStore(normalRestorePath(storeFolder), normalRestorePath(page.Zieldir))) {
            complain("Das neue Verzeichnis liegt im Sicherungsordner: " + page.Zieldir);
            // This is reported as a wrong call (2), not as a failure to start.
            return kExitUsage;
        }
    }
    page.Version = a.version;
    if (a.version == kVersionUpTo) {
        // The --until text is split at its first blank, so "D T" gives Erldat "D" and Erltime "T";
        // without a blank the time is "00:00".
        const std::size_t blank = a.until.find(' ');
        page.Erldat = a.until.substr(0, blank);
        page.Erltime = blank == std::string::npos ? "00:00" : a.until.substr(blank + 1);
    }
    // frag means ask before replacing; --overwrite turns it off.
    page.frag = !a.overwrite;

    RestoreFields fields;
    StdoutLog log;
    CliRestoreHost host(fields);
    RestoreOutcome outcome;
    {
        // The guard puts back default signal handling when this block ends, so a Ctrl-C during the
        // summary below ends the program at once.
        StopSignalGuard stopOnSignal;
        outcome = kind == FileKind::Directory ? Button2Click(page, fields, log, host)
                                              : restoreOneFile(storePath, page, fields, log, host);
    }

    // The counts line is printed only when the engine ran through or was stopped; the other ends
    // go straight to their exit code.
    if (outcome.end == RestoreOutcome::End::Completed || outcome.end == RestoreOutcome::End::Aborted) {
        std::fprintf(stderr, "tessarocli: %llu Versionen und %llu Dateien zurückgeladen, %llu behalten, %llu Fehler%s\n",
                     static_cast<unsigned long long>(outcome.seriesRestored),
                     static_cast<unsigned long long>(outcome.filesCopied),
                     static_cast<unsigned long long>(outcome.declined),
                     static_cast<unsigned long long>(outcome.failed),
                     outcome.end == RestoreOutcome::End::Aborted ? ", abgebrochen" : "");
    }
    return exitCodeFor(outcome);
}

int versionsCommand(const std::vector<std::string>& args)
{
    if (args.size() != 2 || args[0].empty() || args[1].empty()) {
        std::fputs("Aufruf:\n", stderr);
        printRestoreUsage(stderr);
        return kExitUsage;
    }
    RestoreSetSettings settings;
    // The set is read only to make sure it exists and can be read; its settings are not used for
    // the listing.
    if (!readSet(args[0], settings))
        return kExitFailed;
    auto versions = ListVersions(normalPath(args[1]));
    if (!versions) {
        complain(versions.error().describe());
        return kExitFailed;
    }
    // An empty list is a failure (1), not an empty output.
    if (versions->empty()) {
        complain("keine Versionen gefunden: " + args[1]);
        return kExitFailed;
    }
    for (const VersionInfo& v : *versions)
        std::printf("%s  %s\n", formatGerman(v.date).c_str(), v.path.c_str());
    return kExitOk;
}

}  // namespace tessaro::cli
