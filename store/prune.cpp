#include "store/prune.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "store/store_paths.h"
#include "system/file_system.h"

namespace tessaro {
namespace {

constexpr std::string_view kFirstVersionMark = "00001.bkz";

using SeriesMap = std::unordered_map<std::string, std::vector<VersionFile>>;

// The base the 00001 file names: its name without the last 10 characters
// (".00001.bkz"), as the series pattern base + ".?????.bkz" reads it.
std::string seriesBaseOf(const std::string& firstName)
{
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
    ++run.copyCounter;
    if (run.ctx.showsStatus())
        run.ctx.setStatus(std::to_string(run.copyCounter) + "  " + path);
    run.ctx.processEvents();
}

// Deletes what the plan chooses from `series` (the folder's files of one
// base) and drops the deleted ones from it.
void pruneSeries(StoreRun& run, const std::string& folder, const std::string& firstVersion,
                 std::vector<VersionFile>& series, int policy, int count, int days)
{
    SortSeries(series);
    const auto plan = PrunePlan(series, policy, count, days, run.ctx.now());
    std::optional<Error> failed;
    std::vector<bool> gone(series.size(), false);
    for (std::size_t i : plan) {
        if (Status s = fileSystem().removeFile(joinPath(folder, series[i].name)))
            gone[i] = true;
        else if (!failed)
            failed = s.error();
    }
    if (failed) {
        run.ctx.logLine("FEHLER bei: " + firstVersion);
        // The reason in the status line; fileError is for what was not
        // saved, and pruning loses nothing when it fails.
        run.ctx.setStatus("FEHLER bei: " + firstVersion + " (" + failed->message + ")");
        ++run.pruneFailed;
    }
    std::vector<VersionFile> kept;
    for (std::size_t i = 0; i < series.size(); ++i)
        if (!gone[i])
            kept.push_back(std::move(series[i]));
    series = std::move(kept);
}

// Only the age rule looks at dates; the count rule lists names alone.
bool needsDates(int policy)
{
    return policy == kPolicyByAge;
}

char upperAsciiChar(char c)
{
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
    if (policy == kPolicyByCount) {
        if (size < 2)
            return plan;
        // With a count below 1 every version but 00001 goes, and no further.
        const long surplus = count < 1 ? static_cast<long>(size) - 1 : static_cast<long>(size) - count;
        for (long i = 1; i <= surplus; ++i) {
            if (sorted[i].name.find(kFirstVersionMark) == std::string::npos)
                plan.push_back(static_cast<std::size_t>(i));
        }
    } else if (policy == kPolicyByAge) {
        const LocalDateTime threshold = addDays(today.startOfDay(), -days);
        for (std::size_t i = 1; i + 1 < size; ++i) {
            if (sorted[i].modTime < threshold)
                plan.push_back(i);
        }
    }
    return plan;
}

void PruneTree(StoreRun& run, const std::string& root, const std::string& relative, int policy, int count,
               int days)
{
    if (policy == kPolicyUnlimited)
        return;
    const std::string folder = relative.empty() ? root : joinPath(root, relative);
    auto listing = fileSystem().listDir(folder, needsDates(policy));
    if (!listing)
        return;
    SeriesMap groups = groupSeries(*listing);
    for (const DirEntry& e : *listing) {
        if (run.ctx.aborted())
            break;
        const std::string childRelative = relative + kPathSep + e.name;
        if (e.kind == FileKind::Directory) {
            if (e.isSymlink)
                continue;
            run.ctx.processEvents();
            PruneTree(run, root, childRelative, policy, count, days);
        } else if (e.kind == FileKind::File && e.name.find(kFirstVersionMark) != std::string::npos) {
            const std::string firstVersion = joinPath(folder, e.name);
            showProgress(run, firstVersion);  // PruneFileVersions' status
            showProgress(run, firstVersion);  // PruneVersions' status
            const auto it = groups.find(seriesBaseOf(e.name));
            if (it != groups.end())
                pruneSeries(run, folder, firstVersion, it->second, policy, count, days);
        }
    }
}

void PruneStore(StoreRun& run, const std::string& root, int policy, int count, int days)
{
    for (const std::string& tree : StoreRoots(root)) {
        if (run.ctx.aborted())
            break;
        PruneTree(run, tree, "", policy, count, days);
    }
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
    if (!listing) {
        run.ctx.logLine("FEHLER bei: " + firstVersion);
        ++run.pruneFailed;
        return;
    }
    const std::string base = seriesBaseOf(fileNamePart(firstVersion));
    std::vector<VersionFile> series;
    for (const DirEntry& e : *listing) {
        if (e.kind != FileKind::File)
            continue;
        const auto v = ParseVersionName(e.name);
        if (v && v->base == base)
            series.push_back({e.name, e.modTime});
    }
    pruneSeries(run, folder, firstVersion, series, policy, count, days);
}

}  // namespace tessaro
