#pragma once
// Writing the store: the folder walk, the single-file copy with its version
// decision, the exclusion test, and one backup-list entry as the run's SAVE
// step hands it over. Layout and names: store/store_paths.h.
//
// Every operation reports through the StoreRun it is given: the run log
// (the source path of every file written, and the lines below, in the order
// of the walk), the status line ("<counter>  <path>", and an error line with
// its reason), the host's fileError (path and reason of everything that
// could not be saved), the event pump (once per file examined, and by the
// version writer after every block) and the abort flag (read by the folder
// walk before each entry, and between the blocks of a file: a file cut
// short leaves nothing behind, gets its error line and is not saved).
//
// Error lines, each followed by the path and, on the next line, the reason
// ("Grund: " + reason); the run always goes on:
//   "FEHLER bei " + folder + sep + "*.*"  a source folder cannot be listed,
//                                        or an entry is no absolute path of
//                                        this host or holds "." or ".."
//   "FEHLER bei: " + source              one file could not be saved (also:
//                                        it changed while it was read, or
//                                        the run was cancelled in it)
//   "FEHLER beim Kopieren: " + source    the plain copy of the original-
//                                        version mode failed
//   "FEHLER bei: " + source              also: its store name is taken by
//                                        another source of this run ("a b"
//                                        and "a¯b"; on a store that ignores
//                                        case "Bericht" and "BERICHT"); the
//                                        first keeps it (storetext::kNameTaken)
//   storetext::kModesNotKept + root      once per run, when the store's file
//                                        system keeps no permission bits
//   storetext::kDatesNotKept + root      once per run, before the first
//                                        file whose date the store's drive
//                                        did not keep (that file is not
//                                        saved: a version must carry its
//                                        source's date)
// Lines of what is left out on purpose, each followed by the path:
//   "übersprungen (liegt im Sicherungsziel): "   an entry that is the store
//                                        or lies in it (counted as a failed
//                                        folder)
//   "übersprungen (Verknüpfung auf einen Ordner): "  a linked folder below
//                                        an entry (counted as vanished)
//   "übersprungen (Verknüpfung ins Leere): "  a link to nothing (counted as
//                                        vanished)
//   "übersprungen (keine gewöhnliche Datei): "   a FIFO, socket or device
//   "übersprungen (Systemdateisystem <type>): "  a folder on a pseudo file
//                                        system (proc, sysfs, devtmpfs,
//                                        cgroup, ...), not entered
//
// Modes of an entry: several versions (no mark), newest only ("*": always
// version 00001, overwritten), original version (":": a plain copy under
// the store path itself, blanks kept), both marks ("*:": the compressed and,
// with a key, enciphered file under the store path itself, blanks kept).
//
// Guarantees beyond the plain algorithm:
// - A version file appears only complete and on the disk: it is written
//   beside its target under AtomicFile's temporary name, dated, synced, and
//   renamed into place, and its folder entry is synced before the source is
//   logged as saved. The folder walk syncs its files in batches (one flush
//   of the file system for up to 256 files) before renaming them. A
//   leftover temporary file of an interrupted run is removed the next time
//   its store folder is backed up, and is never taken for a version.
// - A source whose size or date changes while it is read (or between the
//   listing and the opening) gives no version: the temporary file is
//   removed and the next run saves the file (TZIP::WriteVersion).
// - The store is no more open than its sources (POSIX): a version file or
//   copy gets at most its source's permission bits, a store folder at most
//   its source folder's (plus what its owner needs); a store folder found
//   more open than that is closed when the walk visits it.
// - Only absolute paths of this host without "." or ".." are entries; the
//   store (or anything in it) is never a source, and the walk never enters
//   the store root below a source (compared with links resolved).
// - Dates are compared at the 2-second resolution of a DOS date and time on
//   both sides, so an unchanged source never gives a new version on file
//   systems with finer time stamps. A source whose date differs from its
//   newest version's in either direction gets a new version: one dated
//   before it (edited while the clock stood behind) gets the line
//   "Datum älter als die neueste Version (Uhr verstellt?), neu gesichert: "
//   + source before its saved line.
// - A source file that vanished after the folder was listed is skipped with
//   its error line and counted as vanished, not as failed; nothing of it
//   is left in the store.
// - Version numbers stop at 99999: a changed source of a full series is not
//   written and gets "FEHLER bei: " + source.
// - Store folders are made only below a store root that is still there (and
//   not emptied under the run), one level at a time from the nearest
//   existing folder up to at most the root's own trees; the version writer
//   and the plain copy make no folders. A root that went away ends the walk
//   (StoreRun::storeLost); nothing is written in its place.
//
// Host decisions (POSIX):
// - A symbolic link to a folder below an entry is not descended into
//   (links can make loops and lead out of the backed-up tree); it gets its
//   line and counts like a vanished source. An entry that is a link is
//   followed.
// - A symbolic link to a file is backed up by its content (the target's
//   bytes and date, under the link's name), as Windows programs see it.
// - A dangling link, a FIFO, a socket or a device is passed over with its
//   line: there is nothing to read (and a FIFO would block the run).
// - There are no hidden or system attributes: dot files count like any
//   other file, in the sources and among the version files of the store.
// - File names are compared by exact case (the host's file systems are
//   case-sensitive); only the exclusion test ignores case.
// - The walk never descends into the store root itself, so a store kept
//   inside a backed-up folder does not back itself up.
// - Folders on pseudo file systems are not entered.
//
// Performance: each store folder is listed once per walk, when the first
// file of the matching source folder needs it, into an in-memory index
// (series base -> highest number and dates), which is kept up to date while
// writing and dropped when the walk leaves the folder. An unchanged file
// costs its share of the source listing and a lookup in that index.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/store_names.h"
#include "store/version_batch.h"

#include "system/run_context.h"

namespace tessaro {

class OrderedPipeline;
class FolderScanner;
class WorkerPool;

// What one backup run shares between its entries. The exclusion list and
// the key are read at every use, so whoever owns the run may change them
// between files (for example from the pump).
namespace storetext {
// + the store root; once per run, before the first file whose date the
// drive did not keep.
// + the store root; once per run when a file made with mode 0600 there
// reads back otherwise (exFAT, FAT: every file 0777).
inline constexpr const char* kModesNotKept =
    "Hinweis: Das Dateisystem des Ziels speichert keine Zugriffsrechte (etwa exFAT oder FAT): "
    "gesicherte Dateien sind dort für jeden lesbar, der das Laufwerk liest: ";
// The reason of a file whose store name another source of the run holds.
inline constexpr const char* kNameTaken =
    "derselbe Name im Sicherungsziel gehört schon einer anderen Datei dieses Laufs (Leerzeichen und \"¯\" "
    "oder Groß- und Kleinschreibung): nicht gesichert";
inline constexpr const char* kDatesNotKept =
    "Das Ziellaufwerk speichert keine Dateidaten: Versionen dort trügen nicht das Datum ihrer Quelle und "
    "werden nicht gesichert (ein so formatiertes Laufwerk taugt nicht als Sicherungsziel): ";
}  // namespace storetext

struct StoreRun {
    RunContext ctx;
    std::vector<std::string> exclusions;  // the set's exclusion lines
    std::string key;                      // UTF-8; empty: not enciphered
    // Raised by one for every file examined (and by two for every version
    // series pruning visits); shown in the status line. The run sequence
    // resets it at the start of the SAVE step.
    long copyCounter = 0;
    // The store root of the run with its links resolved, set by
    // BackupEntry; the walk does not descend into it. Empty: no such check.
    std::string storeRoot;
    // The source folder of the walk at hand with its links resolved, set by
    // BackupTree.
    std::string sourceRealRoot;
    // The store root as the run names it and whether it held data when the
    // run began, both set by the run that chose the root (empty: no such
    // check). A root that is gone or, having held data, is empty now went
    // away under the run (a pulled drive): the walk then makes no folder
    // there, sets storeLost and stops.
    std::string storeTop;
    bool storeHeldData = false;
    bool storeLost = false;

    // Counts for the run's outcome.
    std::uint64_t filesWritten = 0;  // version files and copies written
    std::uint64_t filesFailed = 0;   // "FEHLER ..." lines of single files
    std::uint64_t filesVanished = 0; // sources gone between listing and copy,
                                     // and linked folders not entered
    std::uint64_t foldersFailed = 0; // folders that could not be listed
    std::uint64_t pruneFailed = 0;   // series pruning could not finish
    // Bytes: of every file examined (its size in the listing, for the
    // progress against the counted total), of the sources of the files
    // written, and what those files take in the store.
    std::uint64_t bytesExamined = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;

    // Said once per run (startRun() clears it): the drive did not keep a
    // file's date (storetext::kDatesNotKept), or keeps no modes
    // (storetext::kModesNotKept).
    bool datesNotKeptNoted = false;
    bool modesNotKeptNoted = false;
    // The store names this run's sources have taken (store/store_names.h),
    // and what the store's file system keeps (probed once per store root).
    StoreNames names;
    // The store folders the walk has looked at in this run.
    std::unordered_set<std::string> storeDirsSeen;
    std::optional<StoreTraits> traits;
    std::string traitsRoot;
    // Clears the counts and what was said once, for the next run's SAVE step.
    void startRun();

    // Version files of the folder walk waiting to be synced together and
    // renamed into place (store/version_batch.h). BackupTree hands it over
    // when full and before it returns to its caller; the source of a file is
    // logged and counted when its file is in place.
    VersionBatch pending;

    // Threads that write the version files of the folder walk (reading,
    // deflate, cipher, the dated temporary file). 1: the walk writes them
    // itself. With more, the walk still decides on its own thread, in
    // order, what is written; log lines, status lines of errors, counters
    // and the host's fileError follow the walk's order as if one thread had
    // done all, and the event pump is only called from the walk's thread.
    int workers = 1;
    // The walk's workers while BackupTree runs (store/ordered_pipeline.h),
    // and the thread that reads folders ahead of it (store/folder_scanner.h).
    std::shared_ptr<OrderedPipeline> pipeline;
    std::shared_ptr<FolderScanner> scanner;
    // The threads that deflate large files in blocks for the workers.
    std::shared_ptr<WorkerPool> helpers;
};

// True when `path` contains one of the exclusion lines, compared without
// regard to the case of ASCII letters. An empty line never matches.
bool IsExcluded(std::string_view path, const std::vector<std::string>& exclusions);

// What CopyVersioned did with one file.
enum class CopyOutcome {
    Unchanged,  // the store is up to date, nothing written
    Written,    // a version file or copy was written, the source logged
    Failed,     // an error line was logged
    Vanished,   // the source is gone; an error line was logged
};

// Backs up the folder sourceRoot + relative and everything below it into
// storeFolder + relative (relative is empty or begins with a separator).
// Nothing happens when that folder is excluded. Checks abort before each
// entry; the order is the order of the listing.
void BackupTree(StoreRun& run, const std::string& sourceRoot, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original);

// Backs up the one file sourceFolder + relative into storeFolder + relative
// unless it is excluded. Does not look at the abort flag.
void BackupFile(StoreRun& run, const std::string& sourceFolder, const std::string& relative,
                const std::string& storeFolder, bool newestOnly, bool original);

// The version decision and copy of one file: `source` into the store path
// `storePath` (without version suffix; the space rule is applied here unless
// `original`). Raises copyCounter, shows the status, pumps once.
CopyOutcome CopyVersioned(StoreRun& run, const std::string& source, const std::string& storePath, bool newestOnly,
                          bool original);

// One backup-list entry: a leading "*" (newest only), then ":" (original
// version), then the path; one trailing separator (the host's, or a
// backslash) is dropped, but a lone "/" stays. A path that is no absolute
// path of this host or holds "." or ".." components gets the listing error
// line and writes nothing; one that is the store or lies in it is skipped
// with its line. A folder, or a path that does not exist, is walked with
// BackupTree into StoreFolderFor(storeRoot, path); a missing one thus ends
// with the listing error line. A file is copied with BackupFile from its
// folder into the store folder of that folder.
void BackupEntry(StoreRun& run, std::string_view entryText, const std::string& storeRoot);

// The parts of an entry text, as BackupEntry reads them.
struct EntryMode {
    std::string path;
    bool newestOnly = false;
    bool original = false;
};
EntryMode ParseEntry(std::string_view entryText);

}  // namespace tessaro
