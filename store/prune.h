#pragma once
// Thinning out the store: the version series below a store folder are
// pruned by age or by count. The decision is the pure function PrunePlan;
// the walk and the deletions report through the StoreRun like the backup.
//
// A series is the set of files of one folder named base + "." + five
// characters + ".bkz"; it is pruned only through its 00001 file, so a series
// whose 00001 file is gone is left alone. Plain copies of the original-
// version mode and files written with both marks carry no ".bkz" and are
// never pruned. Version 00001 is never deleted.
//
// Error line: "FEHLER bei: " + the path of the series' 00001 file, when one
// of its files cannot be deleted, and the reason on the next line; pruning
// goes on with the next series. Every version deleted is named in the log
// ("alte Version gelöscht: " + path), and PruneStore ends with a count line
// when it deleted any. Every store folder is listed once; its series are
// grouped in memory.
//
// The age rule trusts the clock, so PruneStore looks at it first: when the
// clock stands before the date of the newest version in the store (a
// clock set back, a dead CMOS battery) or far after the set's last run (a
// clock set a year ahead), age pruning is skipped for this run with a line
// saying why; nothing is deleted by age until a later run finds the clock
// plausible again. Count pruning does not look at dates.

#include <cstddef>
#include <string>
#include <vector>

#include "store/versioned_copy.h"
#include "system/clock.h"

namespace tessaro {

// The set's version policy ("versionen").
enum VersionPolicy : int {
    kPolicyUnlimited = 0,  // "Ohne Begrenzung"
    kPolicyByAge = 1,      // "Begrenzung auf Alter (Tage)"
    kPolicyByCount = 2,    // "Begrenzung auf Anzahl Versionen"
};

struct VersionFile {
    std::string name;      // file name within the folder
    LocalDateTime modTime;
};

// The order pruning reads a series in: by name without regard to ASCII case,
// so 00001 comes first and the newest version last.
void SortSeries(std::vector<VersionFile>& series);

// Positions (ascending) of the sorted series to delete.
// By count: all but 00001 and the newest count - 1 versions; the newest
// version is always kept, so a count of 1 or less keeps 00001 and the
// newest. A name containing "00001.bkz" is never chosen.
// By age: versions between the first and the last position dated before
// today 00:00 minus `days`; the first and the newest are always kept, so a
// series of one or two files is never touched.
// Any other policy chooses nothing.
std::vector<std::size_t> PrunePlan(const std::vector<VersionFile>& sorted, int policy, int count, int days,
                                   const LocalDateTime& today);

// Whether the clock can be trusted for age pruning (pure). `newestVersion`
// is the latest date of a version file in the store, `lastRun` the set's
// last run before this one (zero: none known).
enum class AgeClock {
    Plausible,
    BeforeNewestVersion,  // now lies more than a day before the newest version's date
    FarAfterLastRun,      // now lies more than kClockAheadDays after the last run
};
inline constexpr int kClockAheadDays = 31;
AgeClock checkAgeClock(const LocalDateTime& now, const LocalDateTime& newestVersion, const LocalDateTime& lastRun);

// The PURGE step of a run: prunes every series of the store `root`, in each
// tree StoreRoots gives (the root as written, and its "¯" form when the
// root holds a blank, where the version files of such a root lie). By age,
// the whole store is looked at before anything is deleted, and the
// deletions are made only when checkAgeClock finds the clock plausible
// (`lastRun`: the set's last run before this one).
void PruneStore(StoreRun& run, const std::string& root, int policy, int count, int days,
                const LocalDateTime& lastRun = {});

// Prunes every series below root + relative (relative empty or beginning
// with a separator). Checks abort before each entry, pumps once per folder
// and twice per series. Symbolic links to folders are not followed. "Today"
// is run.ctx.now(). A folder that cannot be listed is passed over.
void PruneTree(StoreRun& run, const std::string& root, const std::string& relative, int policy, int count,
               int days);

// One series, given by its 00001 file root + relative: raises copyCounter,
// shows "<counter>  <path>", pumps, then PruneVersions.
void PruneFileVersions(StoreRun& run, const std::string& root, const std::string& relative, int policy, int count,
                       int days);

// One series, given by the full path of its 00001 file: raises copyCounter,
// shows the status, pumps, lists the folder and deletes what PrunePlan says.
void PruneVersions(StoreRun& run, const std::string& firstVersion, int policy, int count, int days);

}  // namespace tessaro
