/*
 * Deletes old numbered versions in the store, either one series at a time or by walking whole
 * store trees. The walk lists each folder and groups its version files by series base. Each series
 * is sorted, PrunePlan chooses indices by count or by age, and those files are deleted and logged.
 * When the age rule is used over a whole store, deletions are only gathered together with the
 * newest version date, and they are made only after checkAgeClock finds the clock plausible.
 * Progress counters, status and abort checks go through the StoreRun context.
 */
#include "store/prune.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "store/store_paths.h"
#include "system/file_system.h"

namespace tessaro {
namespace {

// Any file name containing this substring is treated as the first file of a series; both the walk
// and the count plan search for it within the name.
constexpr std::string_view kFirstVersionMark = "00001.bkz";
constexpr const char* kPrunedLine = "alte Version gelöscht: ";

using SeriesMap = std::unordered_map<std::string, std::vector<VersionFile>>;

// The base the 00001 file names: its name without the last 10 characters
// (".00001.bkz"), as the series pattern base + ".?????.bkz" reads it.
std::string seriesBaseOf(const std::string& firstName)
{
    // Steps back ten UTF-8 characters, skipping continuation bytes: "report.doc.00001.bkz" (20
    // bytes) becomes "report.doc", and a multibyte character among the last ten is removed whole.
    std::size_t cut = firstName.size();
    for (int n = 0; n < 10 && cut > 0; ++n) {
        --cut;
        while (cut > 0 && (static_cast<unsigned char>(firstName[cut]) & 0xC0) == 0x80)
            --cut;
    }
    return firstName.substr(0, cut);
}

// Groups the version files of one listing by series base.
SeriesMap groupSeries(const std::vector<DirEntry>& listing)
{
    // Only files whose names ParseVersionName accepts go into a series; they keep listing order
    // until SortSeries is called.
    SeriesMap groups;
    for (const DirEntry& e : listing) {
        if (e.kind != FileKind::File)
            continue;
        if (const auto v = ParseVersionName(e.name))
            groups[std::string(v->base)].push_back({e.name, e.modTime});
    }
    return groups;
}

void showProgress(StoreRun& run, const std::string& path)
{
    // The counter advances even when no status is displayed, so it stays the same whether or not a
    // display is present.
    ++run.copyCounter;
    if (run.ctx.showsStatus())
        run.ctx.setStatus(std::to_string(run.copyCounter) + "  " + path);
    run.ctx.processEvents();
}

// Deletions of one series, waiting for the clock check of age pruning.
struct PlannedDeletion {
    std::string folder;
    std::string firstVersion;
    std::vector<std::string> names;
};

// What PruneStore's walk gathers: with `defer` (age pruning) the deletions
// and the newest version date, else only the count of deletions made.
struct PruneWalk {
    bool defer = false;
    std::vector<PlannedDeletion> planned;
    // Only a modification time later than this one replaces it, so the first file seen wins a tie.
    LocalDateTime newest;
    std::string newestPath;
    // Counts successful deletions, both direct ones and those made later from the age plan, for
    // the closing summary.
    std::uint64_t deleted = 0;
};

// Deletes `names` of one series, each named in the log; one error line for
// the series when any could not be deleted. Returns which were deleted.
std::vector<bool> deleteVersions(StoreRun& run, const std::string& folder, const std::string& firstVersion,
                                 const std::vector<std::string>& names, PruneWalk* walk)
{
    // Only the first failure is kept; any later failures in the same series add nothing to the
    // log.
    std::optional<Error> failed;
    std::vector<bool> gone(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = joinPath(folder, names[i]);
        if (Status s = fileSystem().removeFile(path)) {
            gone[i] = true;
            run.ctx.logLine(kPrunedLine + path);
            if (walk)
                ++walk->deleted;
        } else if (!failed) {
            failed = s.error();
        }
    }
    if (failed) {
        run.ctx.logLine("FEHLER bei: " + firstVersion);
        run.ctx.logLine(kReasonLinePrefix + failed->message);
        // The reason in the status line; fileError is for what was not
        // saved, and pruning loses nothing when it fails.
        run.ctx.setStatus("FEHLER bei: " + firstVersion + " (" + failed->message + ")");
        // One count per series, however many of its files failed.
        ++run.pruneFailed;
    }
    return gone;
}

// Deletes what the plan chooses from `series` (the folder's files of one
// base) and drops the deleted ones from it; with a deferring walk the
// deletions are only noted.
void pruneSeries(StoreRun& run, const std::string& folder, const std::string& firstVersion,
                 std::vector<VersionFile>& series, int policy, int count, int days, PruneWalk* walk)
{
    // PrunePlan's indices are only meaningful for the sorted order.
    SortSeries(series);
    const auto plan = PrunePlan(series, policy, count, days, run.ctx.now());
    if (plan.empty())
        return;
    std::vector<std::string> names;
    for (std::size_t i : plan)
        names.push_back(series[i].name);
    if (walk && walk->defer) {
        walk->planned.push_back({folder, firstVersion, std::move(names)});
        return;
    }
    const std::vector<bool> gone = deleteVersions(run, folder, firstVersion, names, walk);
    std::vector<VersionFile> kept;
    // Merge walk over the ascending plan: with 5 files, plan {1,2} and gone {true,false}, files
    // 0,2,3,4 are kept, so a file that could not be deleted stays in the series.
    for (std::size_t i = 0, p = 0; i < series.size(); ++i) {
        const bool deleted = p < plan.size() && plan[p] == i && gone[p];
        if (p < plan.size() && plan[p] == i)
            ++p;
        if (!deleted)
            kept.push_back(std::move(series[i]));
    }
    series = std::move(kept);
}

// Only the age rule looks at dates; the count rule lists names alone.
bool needsDates(int policy)
{
    return policy == kPolicyByAge;
}

char upperAsciiChar(char c)
{
    // Only ASCII letters are folded; bytes of multibyte UTF-8 characters compare unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool lessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(upperAsciiChar(x)) < static_cast<unsigned char>(upperAsciiChar(y));
    });
}

}  // namespace

void SortSeries(std::vector<VersionFile>& series)
{
    // Names are compared ignoring case first and then byte by byte, so names that differ only in
    // case ("A.x" and "a.x") still have a fixed order.
    std::sort(series.begin(), series.end(), [](const VersionFile& a, const VersionFile& b) {
        if (lessIgnoringCase(a.name, b.name))
            return true;
        return !lessIgnoringCase(b.name, a.name) && a.name < b.name;
    });
}

std::vector<std::size_t> PrunePlan(const std::vector<VersionFile>& sorted, int policy, int count, int days,
                                   const LocalDateTime& today)
{
    std::vector<std::size_t> plan;
    const std::size_t size = sorted.size();
    // Example: 7 files and count 3 give surplus 4, so indices 1..4 are deleted and 0, 5 and 6 are
    // kept. A count below 2 is treated as 2, and a name inside the range that contains the
    // first-version mark is never planned.
    if (policy == kPolicyByCount) {
        if (size < 2)
            return plan;
        // 00001 anchors the series, and the newest version is the state
        // the source had at the last run: both stay whatever the count.
        const long surplus = static_cast<long>(size) - std::max(count, 2);
        for (long i = 1; i <= surplus; ++i) {
            if (sorted[i].name.find(kFirstVersionMark) == std::string::npos)
                plan.push_back(static_cast<std::size_t>(i));
        }
    } else if (policy == kPolicyByAge) {
        // The threshold is the start of today minus `days`; only files strictly between the first
        // and the last index can fall below it.
        const LocalDateTime threshold = addDays(today.startOfDay(), -days);
        for (std::size_t i = 1; i + 1 < size; ++i) {
            if (sorted[i].modTime < threshold)
                plan.push_back(i);
        }
    }
    return plan;
}

namespace {

// The newest version file a deferring walk has seen.
void noteNewest(PruneWalk* walk, const std::string& folder, const std::vector<DirEntry>& listing)
{
    if (!walk || !walk->defer)
        return;
    for (const DirEntry& e : listing) {
        if (e.kind == FileKind::File && e.modTime > walk->newest && ParseVersionName(e.name)) {
            walk->newest = e.modTime;
            walk->newestPath = joinPath(folder, e.name);
        }
    }
}

void pruneTree(StoreRun& run, const std::string& root, const std::string& relative, int policy, int count, int days,
               PruneWalk* walk)
{
    // With no limit nothing is listed at all.
    if (policy == kPolicyUnlimited)
        return;
    const std::string folder = relative.empty() ? root : joinPath(root, relative);
    auto listing = fileSystem().listDir(folder, needsDates(policy));
    // An unreadable folder is skipped silently here, while PruneVersions logs it and counts it as
    // a failure.
    if (!listing)
        return;
    noteNewest(walk, folder, *listing);
    SeriesMap groups = groupSeries(*listing);
    for (const DirEntry& e : *listing) {
        if (run.ctx.aborted())
            break;
        // When relative is empty this begins with the separator, and the result is only passed
        // down as the next relative path.
        const std::string childRelative = relative + kPathSep + e.name;
        if (e.kind == FileKind::Directory) {
            // Linked folders are not entered, so the walk stays within the tree.
            if (e.isSymlink)
                continue;
            run.ctx.processEvents();
            pruneTree(run, root, childRelative, policy, count, days, walk);
        } else if (e.kind == FileKind::File && e.name.find(kFirstVersionMark) != std::string::npos) {
            const std::string firstVersion = joinPath(folder, e.name);
            // Two counts per series, matching what PruneFileVersions followed by PruneVersions
            // adds for a single file.
            showProgress(run, firstVersion);  // PruneFileVersions' status
            showProgress(run, firstVersion);  // PruneVersions' status
            // Every first-version file whose base has a group prunes that group; pruneSeries
            // replaces the group with its remaining files.
            const auto it = groups.find(seriesBaseOf(e.name));
            if (it != groups.end())
                pruneSeries(run, folder, firstVersion, it->second, policy, count, days, walk);
        }
    }
}

// The deletions an age walk gathered, made once the clock is plausible.
void applyAgePlan(StoreRun& run, PruneWalk& walk, const LocalDateTime& lastRun)
{
    const LocalDateTime now = run.ctx.now();
    const std::string skipped = "Versionenkontrolle nach Alter übersprungen: die Uhr (" + formatGerman(now) + ") ";
    // Deletions wait until the clock is not well behind the newest version and not too far after
    // the last run, since a wrong date would make recent versions look old.
    switch (checkAgeClock(now, walk.newest, lastRun)) {
    case AgeClock::BeforeNewestVersion:
        run.ctx.logLine(skipped + "steht vor dem Datum der neuesten Version (" + formatGerman(walk.newest) + ", "
                        + walk.newestPath + ")");
        return;
    case AgeClock::FarAfterLastRun:
        run.ctx.logLine(skipped + "steht mehr als " + std::to_string(kClockAheadDays)
                        + " Tage nach der letzten Sicherung (" + formatGerman(lastRun) + ")");
        return;
    case AgeClock::Plausible:
        break;
    }
    for (const PlannedDeletion& d : walk.planned) {
        if (run.ctx.aborted())
            break;
        run.ctx.processEvents();
        (void)deleteVersions(run, d.folder, d.firstVersion, d.names, &walk);
    }
}

}  // namespace

AgeClock checkAgeClock(const LocalDateTime& now, const LocalDateTime& newestVersion, const LocalDateTime& lastRun)
{
    constexpr long kDay = 86400;
    // A zero date disables its check; the clock may be up to one day behind the newest version and
    // still pass.
    if (!newestVersion.isZero() && fromLocal(now) + kDay < fromLocal(newestVersion))
        return AgeClock::BeforeNewestVersion;
    if (!lastRun.isZero() && fromLocal(now) > fromLocal(lastRun) + kClockAheadDays * kDay)
        return AgeClock::FarAfterLastRun;
    return AgeClock::Plausible;
}

void PruneTree(StoreRun& run, const std::string& root, const std::string& relative, int policy, int count,
               int days)
{
    pruneTree(run, root, relative, policy, count, days, nullptr);
}

void PruneStore(StoreRun& run, const std::string& root, int policy, int count, int days,
                const LocalDateTime& lastRun)
{
    PruneWalk walk;
    // Only the age rule defers, so the count rule deletes during the walk and still adds to
    // walk.deleted.
    walk.defer = policy == kPolicyByAge;
    for (const std::string& tree : StoreRoots(root)) {
        if (run.ctx.aborted())
            break;
        pruneTree(run, tree, "", policy, count, days, &walk);
    }
    // After an abort, none of the gathered deletions is made.
    if (walk.defer && !run.ctx.aborted())
        applyAgePlan(run, walk, lastRun);
    if (walk.deleted > 0)
        run.ctx.logLine("Versionenkontrolle: " + std::to_string(walk.deleted)
                        + (walk.deleted == 1 ? " alte Version gelöscht" : " alte Versionen gelöscht"));
}

void PruneFileVersions(StoreRun& run, const std::string& root, const std::string& relative, int policy, int count,
                       int days)
{
    const std::string firstVersion = joinPath(root, relative);
    showProgress(run, firstVersion);
    PruneVersions(run, firstVersion, policy, count, days);
}

void PruneVersions(StoreRun& run, const std::string& firstVersion, int policy, int count, int days)
{
    showProgress(run, firstVersion);
    const std::string folder = parentPath(firstVersion);
    auto listing = fileSystem().listDir(folder, needsDates(policy));
    // Unlike the walk, a single series whose folder cannot be listed is logged and counted as
    // failed.
    if (!listing) {
        run.ctx.logLine("FEHLER bei: " + firstVersion);
        run.ctx.logLine(kReasonLinePrefix + listing.error().message);
        ++run.pruneFailed;
        return;
    }
    const std::string base = seriesBaseOf(fileNamePart(firstVersion));
    std::vector<VersionFile> series;
    for (const DirEntry& e : *listing) {
        if (e.kind != FileKind::File)
            continue;
        const auto v = ParseVersionName(e.name);
        // Only files with exactly this series base are included; other series in the same folder
        // are left alone.
        if (v && v->base == base)
            series.push_back({e.name, e.modTime});
    }
    pruneSeries(run, folder, firstVersion, series, policy, count, days, nullptr);
}

}  // namespace tessaro
