#pragma once
// The restore engine: bringing version files and plain copies back out of
// the store, to their source paths or below a new folder.
//
// Store layout and names: store/store_paths.h; version file bodies:
// store/compression.h. The engine only reads the store.
//
// Log lines (each also shown in the status line), one per version series:
//   V + "--->   " + date text + " " + T        restored version V to T
//   "ERROR *****" + X + "--->   nicht rückgesichert"
//        X is the chosen version when the restore failed or was declined at
//        the question, else the store file or folder that was refused
// A plain copy (original-version mode) and a compressed copy (both marks,
// "*:": expanded like a version when RestoreRun::kinds says so) write no
// line when they work; unlike the series, a failed plain copy gets the error line too,
// so that nothing fails without a trace.
//   restoretext::kDatesNotKept + folder   once per restore, before the first
//        file whose date the target's drive did not keep (that file fails:
//        it is not written)
//
// Guarantees beyond the plain algorithm:
// - A version that does not decompress (wrong key, damaged, truncated)
//   fails: its error line is written and an existing target keeps its old
//   bytes (TZIP::ReadVersion writes beside the target and renames only on
//   success). No temporary copy is made for deciphering.
// - A restore never writes outside its target: see RestoreTarget. A store
//   name that would lead elsewhere is refused with its error line and the
//   walk goes on.
// - Leftovers of interrupted writes (AtomicFile's ".tessaro-part" names) are
//   never restored and never take part in a version choice.
// - Symbolic links inside the store are never followed: tessaro never
//   writes one, so a link there was put there by something else and could
//   lead the restore to read or walk anything on the machine. A link (to a
//   folder, a file or nowhere) gets the error line and is counted as failed.
// - A version series whose name is no 00001 file is restored through its
//   00001 file only; a file whose name is no version file name at all is a
//   plain copy when ".bkz" appears elsewhere in its name, and refused with
//   the error line when the name ends in ".bkz" (the reader's rule would
//   cut it by ten characters and write another file).
// - Below the chosen target (the new folder, or the source folder of the
//   restore root) no link is followed: a component that is a link, or a
//   target file that is one, gets the error line (tessaro never makes
//   links, so one there leads where the user did not choose).
// - Leftovers of an interrupted restore (".tessaro-part" files) in a folder
//   are removed when the restore first writes into that folder.
// - A restored file keeps the permission bits of the file it replaces; a
//   new one gets what its version's store folder and the version allow,
//   never more than 0644 (POSIX).
// - The ask flag asks about the real target, with blanks already restored
//   from "¯", so an existing "a b.txt" is asked about.
//
// Every operation reports through the RestoreRun it is given: run log
// (Memo2), status line, event pump (after every entry, and by the cipher
// after every block) and abort flag (read after every entry: the entry at
// hand is finished, then the walk stops at every folder level).

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_set>
#include <string>
#include <string_view>

#include "restore/version_choice.h"
#include "store/compression.h"
#include "store/store_kinds.h"
#include "system/file_system.h"
#include "system/result.h"
#include "system/run_context.h"

namespace tessaro {

class OrderedPipeline;

// The restore program's own texts.
namespace restoretext {
inline constexpr const char* kStart = "start";
inline constexpr const char* kDone = "fertig";
inline constexpr const char* kNoStorePath = "Kein Backup-Pfad. Bitte neu wählen!";
// "auf neues Verzeichnis zurückkopieren" without a folder.
inline constexpr const char* kNoNewFolder = "Kein Zielverzeichnis. Bitte neu wählen!";
inline constexpr const char* kErrorPrefix = "ERROR *****";
inline constexpr const char* kArrow = "--->   ";
inline constexpr const char* kNotRestored = "--->   nicht rückgesichert";
inline constexpr const char* kReplaceTitle = "Datei wiederherstellen, überschreiben?";
// Reasons of entries that are reported instead of restored.
inline constexpr const char* kPathCut =
    "Zielpfad wäre länger als 1000 Zeichen und würde gekürzt: nicht zurückgeladen";
inline constexpr const char* kSameTarget =
    "mehrere gesicherte Dateien ergeben denselben Zielpfad (\"§\", Leerzeichen und \"¯\" oder gekürzter "
    "Pfad): keine wird zurückgeladen";
// + the folder; once per restore, before the first file whose date the
// target's drive did not keep (that file is not restored).
inline constexpr const char* kDatesNotKept =
    "Das Ziellaufwerk speichert keine Dateidaten: zurückgeladene Dateien trügen nicht das Datum ihrer Version "
    "und werden nicht geschrieben: ";
// "Datei " + target + " ersetzen?"
std::string replaceQuestion(const std::string& target);
// "ERROR *****" + path + "--->   nicht rückgesichert"
std::string notRestoredLine(const std::string& path);
}  // namespace restoretext

// The path of a fresh, empty file "~tm..." in the private temporary folder
// (TempPath()). The caller removes it.
Result<std::string> TempFileName();

// Gives `path` the modification date read from `dateText`
// ("dd.mm.yyyy hh:mm[:ss]"). Any error (no date, file not there) is
// ignored and leaves the date as it was; returns whether the date was set.
bool SetFileDateFromText(const std::string& path, std::string_view dateText);

// Restores the version file `versionFile` to DecodeSpaces(target): the
// body is deciphered with `key` (empty: not enciphered) and inflated in one
// pass. The target's folder is created; the target is replaced only when
// the whole body decompressed, and then gets the date of `dateText` (an
// empty or unreadable text leaves the time of writing). The version file is
// never changed. Status "entschlüsseln: " + versionFile with a key; pumps
// after every block. Returns 0 done, -1 failed (`why`, when given, receives
// the reason). Writes no log line.
int RestoreVersionFile(const std::string& versionFile, const std::string& target, const std::string& key,
                       const RunContext& ctx, const std::string& dateText, Error* why = nullptr);

// Restores the "*:" copy `storeFile` (a version body under a plain name) to
// exactly `target` (no "¯" decoding: such names keep their blanks), dated
// as the store file. Otherwise as RestoreVersionFile.
int RestoreCompressedCopy(const std::string& storeFile, const std::string& target, const std::string& key,
                          const RunContext& ctx, Error* why = nullptr);

// Where the store file `storeFile` is restored to. Pure text, the same on
// every host (Windows-form paths are decoded by the Windows rules).
//
//   T = DecodeStorePath(storeFile); R = DecodeStoreDir(root)
//   newFolder empty:  T                      (the source path)
//   else:             newFolder + (T less R)  (one separator at the joint)
// With `versioned` the blanks of the part that comes from the store are
// restored from "¯" (a new folder is taken as given).
//
// Refused (ErrorCode::Unsafe unless said otherwise):
// - storeFile lies in no store: T is empty (Invalid);
// - the reader's rule would cut T at 1000 characters (Invalid,
//   restoretext::kPathCut): it would name another file;
// - with a root: T does not lie below R (a "$$" or a cut further down the
//   path made it decode somewhere else), or, below a new folder, nothing is
//   left of T after R; below a new folder the root must be given (Invalid);
// - a component of the path that comes from the store climbs: "." or ".."
//   (under the Windows rules, used for Windows-form paths and on Windows:
//   any component made of dots and blanks only, since Windows drops
//   trailing dots and blanks). Such names reach a decoded path through the
//   removal of "§" (".§." gives "..") or through "¯" ("..¯" gives ".. ").
// Whether the result is an absolute path of this host (isAbsoluteHostPath,
// system/file_system.h) is checked by RestoreEntry, not here.
Result<std::string> RestoreTarget(std::string_view storeFile, std::string_view newFolder, std::string_view root,
                                  bool versioned);


// What one restore shares between its entries, and what it came to.
struct RestoreRun {
    RunContext ctx;                // log (Memo2), status line, pump, abort flag
    std::string key;               // UTF-8; empty: the store is not enciphered
    // Which plain names hold a version body ("*:" entries of the set); such
    // a copy is deciphered and expanded like a version. Empty (no set): a
    // plain name is copied as it is.
    StoreFileKinds kinds;
    int mode = kVersionNewest;     // kVersionFirst, kVersionUpTo, kVersionNewest
    LocalDateTime moment;          // for kVersionUpTo
    bool ask = false;              // "vor Überschreiben nachfragen" (frag)
    // The question before replacing an existing target (text, title); true
    // is OK. Unset: Cancel, the target is kept.
    OverwriteQuestion askReplace;
    // Told the reason of every entry that failed or was refused, after its
    // error line.
    std::function<void(const Error&)> onError;

    // Folders below the target already checked for links and cleared of
    // leftovers in this restore.
    std::set<std::string> preparedFolders;

    // Threads that decipher, inflate and write versions (1: the walk does
    // it itself). The walk, its questions, its checks of the target and
    // its plain copies stay on the calling thread; the log lines, status
    // lines, onError calls and counters come in the walk's order, as with
    // one thread. A target that a worker is still writing is waited for
    // before it is looked at again.
    int workers = 1;
    // The walk's workers while RestoreTree runs (store/ordered_pipeline.h).
    std::shared_ptr<OrderedPipeline> pipeline;
    std::set<std::string> targetsInFlight;
    // Targets (hashed) that several store files of the folder being
    // restored decode to: each such file is refused (restoretext::kSameTarget).
    // Filled by RestoreTree before it writes anything.
    std::unordered_set<std::size_t> sharedTargets;

    std::uint64_t seriesRestored = 0;  // version series restored
    std::uint64_t filesCopied = 0;     // plain copies restored
    std::uint64_t declined = 0;        // kept at the question (Cancel)
    std::uint64_t failed = 0;          // error lines of failures and refusals
    bool aborted = false;              // the walk stopped at the abort flag
    bool datesNotKeptNoted = false;    // restoretext::kDatesNotKept was written
};

enum class EntryResult {
    Restored,  // a version series was restored
    Copied,    // a plain copy was restored
    Declined,  // Cancel at the question; the target was kept
    Failed,    // error line written
    Skipped,   // no entry of its own (another member of a series)
};

// Restores one store file: a series through its 00001 file (the version
// chosen by run.mode), or a plain copy; any other version file is skipped.
// `newFolder` empty restores to the source path. `root` is the restore root
// the user chose (relative parts are computed against it). Catches every
// error of its own entry; pumps once at the end. Does not look at abort.
EntryResult RestoreEntry(RestoreRun& run, const std::string& storeFile, const std::string& newFolder,
                         const std::string& root);

// Restores everything in and below the store folder `dir`, entry by entry in
// name order. First every target is worked out (one more listing of the
// tree): store files that decode to one target are each refused with the
// error line (restoretext::kSameTarget) instead of one replacing the other; checks the abort flag after every entry (the entry at hand is
// finished, then every folder level stops). A folder that cannot be listed
// gets the error line. Symbolic links are not followed (see above).
void RestoreTree(RestoreRun& run, const std::string& dir, const std::string& newFolder, const std::string& root);

}  // namespace tessaro
