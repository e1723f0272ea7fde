#pragma once
// Which version of a version series a restore takes.
//
// A version series is every file of one store folder named base, a dot,
// five characters and ".bkz" (store/store_paths.h, ParseVersionName). Its
// members are ordered by modification date, oldest first, and members with
// the same date by path (ASCII letters without regard to case), as the
// version list of the restore program has always been ordered.
//
// The choice (ChooseVersion) is a pure function of that ordered list, the
// mode and the chosen moment; FindVersion adds the listing of one folder.

#include <cstddef>
#include <string>
#include <vector>

#include "system/clock.h"
#include "system/result.h"

namespace tessaro {

// The index of the radio group `Version` of the folder-restore page.
inline constexpr int kVersionFirst = 0;   // "Ursprungsversion zurückladen "
inline constexpr int kVersionUpTo = 1;    // "Version bis einschl. Datum"
inline constexpr int kVersionNewest = 2;  // "neueste Version zurückladen"

// One member of a version series.
struct VersionInfo {
    std::string path;    // full path of the version file
    LocalDateTime date;  // its modification date (2-second resolution)

    bool operator==(const VersionInfo&) const = default;
};

// Orders a series: by date (compared at 2-second resolution), then by path
// without regard to the case of ASCII letters.
void SortVersions(std::vector<VersionInfo>& versions);

// The index of the version to restore from a sorted, non-empty series.
//  - kVersionFirst: the first (oldest) entry.
//  - kVersionNewest: the last (newest) entry.
//  - kVersionUpTo (and any other value): the entry just before the first
//    entry from the second on that is dated at or after `moment`; the last
//    entry when there is none. So a version dated exactly at the moment is
//    not taken, the one before it is; when the second version is already at
//    or after the moment, the first is taken whatever its own date.
//  - A series of one version gives 0 in every mode.
// Version dates are taken at the 2-second resolution of a DOS date and
// time; the moment is compared as given, to the second (10:00:01 is after a
// version of 10:00:00). Returns 0 for an empty list.
std::size_t ChooseVersion(int mode, const std::vector<VersionInfo>& versions, const LocalDateTime& moment);

// The members of the series that `versionFile` belongs to (any member, or a
// name of the series that does not exist), read from its folder and
// sorted. Only regular files count: folders, symbolic links and leftovers
// of interrupted writes (".tessaro-part") never take part. Errors: the name
// is no version file name (Invalid), the folder cannot be listed.
Result<std::vector<VersionInfo>> ListVersions(const std::string& versionFile);

// The version FindVersion chose.
struct FoundVersion {
    std::string path;      // the version file
    LocalDateTime date;    // its modification date
    std::string dateText;  // the same as "dd.mm.yyyy hh:mm:ss"
};

// The version of the series of `firstVersion` (its 00001 file) that `mode`
// and `moment` choose. Errors: those of ListVersions, and NotFound when the
// series has no member at all. Does not look at the abort flag: the series
// is read in one listing, and a part of it would choose a wrong version.
Result<FoundVersion> FindVersion(int mode, const std::string& firstVersion, const LocalDateTime& moment);

}  // namespace tessaro
