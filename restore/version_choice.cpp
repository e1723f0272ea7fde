/*
 * Orders the members of one version series and picks the one to restore. ListVersions lists the
 * folder of a given version file, keeps the regular files whose parsed base equals its base and
 * sorts them with SortVersions. FindVersion then takes the entry ChooseVersion names from that
 * sorted list and adds its formatted date. ChooseVersion expects sorted input and never reads the
 * folder itself.
 */
#include "restore/version_choice.h"

#include <algorithm>

#include "store/store_paths.h"
#include "system/file_system.h"

namespace tessaro {
namespace {

// Only A to Z are folded; every other byte, including those of multibyte characters, compares by
// its value.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool lessIgnoreCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

}  // namespace

void SortVersions(std::vector<VersionInfo>& versions)
{
    // A stable sort keeps the listing's order for entries whose dates and case-folded paths are
    // both equal, such as names differing only in case.
    std::stable_sort(versions.begin(), versions.end(), [](const VersionInfo& a, const VersionInfo& b) {
        const LocalDateTime da = a.date.toDosResolution();
        const LocalDateTime db = b.date.toDosResolution();
        if (da != db)
            return da < db;
        return lessIgnoreCase(a.path, b.path);
    });
}

std::size_t ChooseVersion(int mode, const std::vector<VersionInfo>& versions, const LocalDateTime& moment)
{
    // An empty list also gives 0, which is no valid index; FindVersion checks for an empty series
    // before indexing.
    if (versions.empty())
        return 0;
    const std::size_t last = versions.size() - 1;
    if (mode == kVersionFirst)
        return 0;
    if (mode == kVersionNewest)
        return last;
    // Version i stays valid until the next one was made; the first version
    // dated at or after the moment ends the search. The moment is taken as
    // given: only the file dates have 2-second resolution.
    for (std::size_t i = 0; i < last; ++i)
        if (versions[i + 1].date.toDosResolution() >= moment)
            return i;
    // With dates 10:00, 11:00, 12:00: moment 11:30 returns 1 in the loop (12:00 is the first later
    // one), 09:00 returns 0, and 13:00 reaches here and gives 2.
    return last;
}

Result<std::vector<VersionInfo>> ListVersions(const std::string& versionFile)
{
    const std::string name = fileNamePart(versionFile);
    const auto parsed = ParseVersionName(name);
    if (!parsed)
        return Error{ErrorCode::Invalid, "keine Versionsdatei", versionFile};
    const std::string base(parsed->base);
    const std::string dir = parentPath(versionFile);

    // A name without a folder part is listed in the current folder, and its members keep bare
    // names.
    auto listing = fileSystem().listDir(dir.empty() ? std::string(".") : dir, true);
    if (!listing)
        return listing.error();
    std::vector<VersionInfo> out;
    for (const DirEntry& e : *listing) {
        if (e.kind != FileKind::File || e.isSymlink || AtomicFile::isTempName(e.name))
            continue;
        const auto member = ParseVersionName(e.name);
        // Equal bases only: "a.txt.bak.00001.bkz" is another series than
        // "a.txt.00001.bkz".
        if (!member || member->base != base)
            continue;
        out.push_back({dir.empty() ? e.name : joinPath(dir, e.name), e.modTime});
    }
    SortVersions(out);
    return out;
}

Result<FoundVersion> FindVersion(int mode, const std::string& firstVersion, const LocalDateTime& moment)
{
    auto series = ListVersions(firstVersion);
    if (!series)
        return series.error();
    if (series->empty())
        return Error{ErrorCode::NotFound, "Versionsdatei nicht gefunden", firstVersion};
    const VersionInfo& v = (*series)[ChooseVersion(mode, *series, moment)];
    return FoundVersion{v.path, v.date, formatGerman(v.date)};
}

}  // namespace tessaro
