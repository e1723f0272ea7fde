/*
 * Makes the upload and purge decisions that need no network: which version-series members to
 * delete, by count or by age; whether a remote copy must be sent again; which store paths a run
 * rewrites under their own name; and which names in a folder are free. RewrittenStoreFiles stores
 * the encoded paths of newest-only entries once, then answers for each path. FolderNames folds
 * names to upper case, so uploadTempName and asideName can append '~' until no clash remains when
 * case is ignored.
 */
#include "ftp/upload_rules.h"

#include <algorithm>

#include "ftp/ftp_dates.h"
#include "store/store_paths.h"
#include "store/versioned_copy.h"
#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {

bool isFirstVersionName(const std::string& name)
{
    // The name must be longer than the tail, so ".00001.bkz" alone is not a first-version name.
    constexpr std::string_view tail = ".00001.bkz";
    return name.size() > tail.size() && equalsIgnoreCaseAscii(std::string_view(name).substr(name.size() - tail.size()), tail);
}

std::vector<std::string> planSeriesPurge(const std::vector<SeriesMember>& members, int policy, int count, int days,
                                         const LocalDateTime& now)
{
    std::vector<std::string> out;
    auto protectedName = [](const std::string& n) { return n.find(".00001.") != std::string::npos; };
    if (policy == 2) {
        // Example: with 5 members and count 2, n = 3, so indices 1 to 3 are removed and indices 0
        // and 4 stay; a count of 0 acts as 1 and removes every member after index 0.
        const long n = static_cast<long>(members.size()) - std::max(count, 1);
        // positions 2 .. n + 1 (1-based): all but the first and the newest
        for (long i = 1; i <= n && i < static_cast<long>(members.size()); ++i)
            if (!protectedName(members[static_cast<std::size_t>(i)].name))
                out.push_back(members[static_cast<std::size_t>(i)].name);
    } else if (policy == 1) {
        // The cutoff is today 00:00 minus `days` whole days; a member goes only if its date plus
        // one hour is still earlier, and index 0 is never examined.
        const std::int64_t limit = calendarSeconds(now.startOfDay()) - static_cast<std::int64_t>(days) * 86400;
        for (std::size_t i = 1; i < members.size(); ++i) {
            const SeriesMember& m = members[i];
            if (calendarSeconds(m.modified) + 3600 < limit && !protectedName(m.name))
                out.push_back(m.name);
        }
    }
    return out;
}

bool remoteCopyStale(const LocalDateTime& localDate, std::uint64_t localSize, const std::optional<RemoteCopy>& remote,
                     std::int64_t timeDifference)
{
    if (!remote)
        return true;
    // Example: local 12:00:40, remote 12:00 and timeDifference 60 give 40 > 60, which is false, so
    // only a known size that differs makes the copy stale.
    if (calendarSeconds(localDate) > calendarSeconds(remote->modified) + timeDifference)
        return true;
    return remote->size && *remote->size != localSize;
}

RewrittenStoreFiles::RewrittenStoreFiles(const std::vector<std::string>& backupList)
{
    for (const std::string& entry : backupList) {
        // Only newest-only entries that are not originals and have a path are kept, in the encoded
        // store form that contains compares against.
        const EntryMode m = ParseEntry(entry);
        // "*:" keeps its plain name: every name that is no version name
        // counts anyway.
        if (m.newestOnly && !m.original && !m.path.empty())
            m_newestOnly.push_back(EncodeSpaces(EncodeSourcePath(m.path)));
    }
}

bool RewrittenStoreFiles::contains(std::string_view pathInStore) const
{
    const std::size_t slash = pathInStore.find_last_of(kPathSep);
    const std::string_view name = slash == std::string_view::npos ? pathInStore : pathInStore.substr(slash + 1);
    // Any file name that ParseVersionName rejects is a plain copy and counts as rewritten.
    if (!ParseVersionName(name))
        return true;
    for (const std::string& p : m_newestOnly) {
        // the entry's own version file, or a file below the entry's folder
        if (pathInStore.size() > p.size() && pathInStore.substr(0, p.size()) == p
            && (pathInStore[p.size()] == kPathSep || pathInStore.substr(p.size()) == ".00001.bkz"))
            return true;
    }
    return false;
}

void FolderNames::add(std::string_view name)
{
    m_folded.insert(upperAscii(name));
}

bool FolderNames::has(std::string_view name) const
{
    return m_folded.count(upperAscii(name)) != 0;
}

std::string FolderNames::unused(std::string wanted) const
{
    // Example: with "tmp.tmp" and "TMP.TMP~" in the folder, the result is "tmp.tmp~~"; each pass
    // adds one '~', and the folder's set is finite, so the loop ends.
    while (has(wanted))
        wanted += '~';
    return wanted;
}

std::string uploadTempName(const FolderNames& folder)
{
    return folder.unused("tmp.tmp");
}

std::string asideName(const std::string& fileName, const FolderNames& folder)
{
    return folder.unused(fileName + ".alt");
}

}  // namespace tessaro
