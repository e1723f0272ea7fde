/*
 * Implements the verify subcommand. It parses --compare and one or two positional arguments, reads
 * the set over the defaults, and works out which store root to check and whether the check is
 * limited to one folder of it. It then runs VerifyStore with a callback that prints one line per
 * item. A stop signal ends the check through ctx.abortRequested, and the summary line and the exit
 * code follow.
 */
#include "apps/cli_verify.h"

#include <cstdio>

#include "apps/cli_common.h"
#include "sets/defaults_file.h"
#include "sets/set_file.h"
#include "store/store_paths.h"
#include "store/store_verify.h"
#include "system/file_system.h"
#include "system/host.h"

namespace tessaro::cli {
namespace {

void verifyUsage()
{
    std::fputs(
        "Aufruf: tessarocli verify [--compare] SETDATEI [SICHERUNGSORDNER]\n"
        "  jede Version und Kopie im Sicherungsziel des Sets (oder im Ordner)\n"
        "  lesen und prüfen; --compare vergleicht den neuesten Stand mit der\n"
        "  Quelldatei, wenn ihr Datum übereinstimmt (Rückgabewert 0: alles in\n"
        "  Ordnung, 3: Fehler gefunden, 1: nicht ausführbar)\n",
        stderr);
}

// The store root a folder of the store belongs to: what comes before its
// "$" component; a folder without one is taken as a root itself.
std::string storeRootOf(const std::string& folder)
{
    // The marker is the separator followed by "$", and it counts only as a whole component. With
    // '/' as separator, "/b/$/home" gives "/b", while "/b/$x/c" is skipped and, with no other
    // match, is its own root.
    const std::string marker = std::string(1, kPathSep) + "$";
    std::size_t at = 0;
    while ((at = folder.find(marker, at)) != std::string::npos) {
        const std::size_t after = at + marker.size();
        if (after == folder.size() || folder[after] == kPathSep)
            return folder.substr(0, at);
        at = after;
    }
    return folder;
}

std::string withoutTrailingSeparator(std::string path)
{
    // A lone separator is kept, so "/" stays "/" and "/b//" becomes "/b".
    while (path.size() > 1 && path.back() == kPathSep)
        path.pop_back();
    return path;
}

}  // namespace

int verifyCommand(const std::vector<std::string>& args)
{
    bool compare = false;
    std::vector<std::string> positional;
    for (const std::string& a : args) {
        if (a == "--compare")
            compare = true;
        else if (a.size() > 1 && a[0] == '-') {
            complain("unbekannte Option: " + a);
            verifyUsage();
            return kExitUsage;
        } else
            positional.push_back(a);
    }
    if (positional.empty() || positional.size() > 2 || positional[0].empty()) {
        verifyUsage();
        return kExitUsage;
    }
    const std::string setFile = positional[0];
    BackupSet set;
    ProgramDefaults defaults;
    if (const int code = readSetForCommand(setFile, set, defaults); code != kExitOk)
        return code;

    std::string folder;
    // Without a folder argument, the set's first target is the root, and it must be an absolute
    // path.
    std::string root = withoutTrailingSeparator(set.edZiel1);
    if (positional.size() == 2) {
        folder = withoutTrailingSeparator(absolutePath(positional[1]));
        // Below the set's target (either of its trees) the lock to hold is
        // that of the target as the run names it.
        const auto below = [&folder](const std::string& target) {
            if (target.empty())
                return false;
            // A folder matches when it equals one of the target's store trees or lies below one;
            // the separator check keeps "/b2" from matching "/b".
            for (const std::string& tree : StoreRoots(withoutTrailingSeparator(target)))
                if (folder == tree || folder.starts_with(tree + kPathSep))
                    return true;
            return false;
        };
        // The first target is tried before the second; a folder below neither gets the root
        // derived from its own path.
        if (below(set.edZiel1))
            root = withoutTrailingSeparator(set.edZiel1);
        else if (below(set.EdZiel2))
            root = withoutTrailingSeparator(set.EdZiel2);
        else
            root = storeRootOf(folder);
    } else if (!isAbsoluteHostPath(root)) {
        complain("Kein Sicherungsziel im Set angegeben: \"" + set.edZiel1 + "\"");
        return kExitFailed;
    }

    const VerifyRequest request = verifyRequestFor(root, folder, set.eschlussel, set.ZS, compare);
    RunContext ctx;
    // The check reads the same flag the signal handler sets, so no pump step is needed here.
    ctx.abortRequested = [] { return stopRequested(); };
    Result<VerifySummary> summary = VerifySummary{};
    {
        StopSignalGuard stopOnSignal;
        summary = VerifyStore(request, ctx, [](const VerifyItem& item) {
            if (item.ok)
                std::printf("OK: %s%s\n", item.path.c_str(),
                            item.comparison == VerifyComparison::Same ? " (gleich der Quelldatei)" : "");
            else
                std::printf("FEHLER: %s: %s\n", item.path.c_str(), item.problem.c_str());
        });
    }
    // An error from VerifyStore itself means the check could not run (1); problems found in files
    // come back in the summary instead and give 3.
    if (!summary) {
        complain(summary.error().message);
        return kExitFailed;
    }
    std::printf("%s\n", verifySummaryLine(*summary).c_str());
    return summary->clean() ? kExitOk : kExitWithErrors;
}

}  // namespace tessaro::cli
