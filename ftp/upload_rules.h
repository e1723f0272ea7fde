#pragma once
// The decisions of the upload and the remote purge that need no network:
// whether a store file's remote copy is stale, which store files are
// rewritten under their own name, under which temporary name a file goes
// up, and which members of a remote version series the purge removes. Pure
// functions, tested by tables on every host.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "system/clock.h"

namespace tessaro {

// One member of a remote version series as the listing shows it.
struct SeriesMember {
    std::string name;
    LocalDateTime modified;  // server clock, minute precision
};

// The members of a series to delete, in order. `members` must be sorted by
// name without regard to case (version order), the first version first.
// policy 2 (by count): all but the first version and the newest count - 1
// (a count below 1 keeps the first version only); policy 1 (by age): every
// member after the first whose date plus one hour lies before today 00:00
// minus `days`, the newest included. Names containing ".00001." are never
// chosen. Any other policy chooses nothing.
std::vector<std::string> planSeriesPurge(const std::vector<SeriesMember>& members, int policy, int count, int days,
                                         const LocalDateTime& now);

// True for "*.00001.bkz" without regard to case.
bool isFirstVersionName(const std::string& name);

// What the server holds under a store file's name, as far as known.
struct RemoteCopy {
    LocalDateTime modified;             // server clock, minute precision
    std::optional<std::uint64_t> size;  // unknown with the directory list
};

// Whether a store file must be sent: no remote copy, a local last-write
// time later than the remote date plus `timeDifference` (seconds), or a
// known remote size that is not the local one (new content written with an
// older date, or a copy cut short on the server).
bool remoteCopyStale(const LocalDateTime& localDate, std::uint64_t localSize, const std::optional<RemoteCopy>& remote,
                     std::int64_t timeDifference);

// The store files a run rewrites under their own name, from the backup
// list of the set: every file whose name is no version name (the plain
// copies of ":" and "*:" entries), and the version files of newest-only
// ("*") entries. Paths are inside the store (host separators), as the
// upload walks it below either form of the root.
class RewrittenStoreFiles {
public:
    RewrittenStoreFiles() = default;
    explicit RewrittenStoreFiles(const std::vector<std::string>& backupList);
    bool contains(std::string_view pathInStore) const;

private:
    std::vector<std::string> m_newestOnly;  // store paths of "*" entries, space rule applied
};

// The names of the files of one local store folder, compared without
// regard to ASCII case, as some servers compare them.
class FolderNames {
public:
    void add(std::string_view name);
    bool has(std::string_view name) const;
    // `wanted`, or the first of wanted + "~", wanted + "~~", ... that no
    // file of the folder bears.
    std::string unused(std::string wanted) const;

private:
    std::set<std::string> m_folded;
};

// The name a file goes up under before it takes its own: "tmp.tmp", or in
// a folder that holds a file of that name, the name FolderNames::unused
// gives, so that no upload into the folder passes through that file's
// remote copy.
std::string uploadTempName(const FolderNames& folder);

// Where the old remote copy of `fileName` waits while the new one takes
// its name, on a server that does not rename over files: the name with
// ".alt" added, made unused in the folder.
std::string asideName(const std::string& fileName, const FolderNames& folder);

}  // namespace tessaro
