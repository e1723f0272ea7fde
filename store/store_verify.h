#pragma once
// Verifying a store: every version file and copy below a store root (or one
// of its folders) is read once and checked, the way a restore would read it.
//
// What counts as an error, each reported with its path and German reason:
// - a version file (name ".NNNNN.bkz") or a compressed copy (the "*:" mode,
//   told by VerifyRequest::kinds) whose body, deciphered with
//   the key, is not exactly one complete zlib stream: damaged, cut short,
//   bytes after its end, or a wrong key (nothing in the file marks the
//   cipher, so a wrong key looks like damage);
// - a store file that cannot be opened or read, a folder that cannot be
//   listed;
// - a folder, symbolic link, FIFO, device or socket named like a version
//   file (tessaro writes versions as regular files only; a folder is still
//   walked, a link is not followed);
// - a leftover of an interrupted write (name ending in ".tessaro-part");
// - an orphaned series: version files whose series has no 00001 file
//   (pruning reaches a series only through 00001, so it would grow without
//   end; a restore of "the first version" finds nothing);
// - with `compare`: the newest content of a source (highest version of a
//   series, a "*:" copy, a plain copy) whose date equals the source file's
//   date but whose bytes differ from it. A source that is gone, or dated
//   otherwise (changed since the backup), is not compared and no error.
// Plain copies (":" mode) hold the source's bytes as they are: they are read
// completely (readable to the end) but not decompressed. The store's lock
// file in a root is skipped; symbolic links are neither followed nor read
// (tessaro never makes them).
//
// Work is spread over `threads` workers (two by default: one file per
// worker at a time; a zlib stream can only be inflated in order). Every
// store file, and with `compare` every compared source, is opened and read
// exactly once. The caller's thread walks the folders first, then hands
// out the files and collects the results: onItem, the status line, the
// progress position (share of the bytes), the event pump (about every
// 50 ms) and the abort flag are all served on the caller's thread only.
// After an abort the workers stop after their current block; the files not
// checked are neither reported nor counted, and the summary says aborted.
//
// While it works it holds the store's run lock (".tessaro-lock" in
// storeRoot, see system/file_lock.h), so no backup run writes into the
// store meanwhile; when a run holds it, nothing is checked and VerifyStore
// fails (verifytext::kStoreBusy). Apart from that lock file, which goes
// again with the lock on POSIX, nothing is written, renamed or removed. A
// store where the lock file cannot be made (read-only) is checked all the
// same. All file access goes through
// fileSystem(), which must be safe to use from several threads at once
// (the real one is; a test's fake must lock).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/store_kinds.h"
#include "system/result.h"
#include "system/run_context.h"

namespace tessaro {

namespace verifytext {
inline constexpr const char* kLeftover = "Überrest eines abgebrochenen Schreibvorgangs (.tessaro-part)";
inline constexpr const char* kOrphan = "Versionsreihe ohne Version 00001 (wird nie ausgedünnt)";
inline constexpr const char* kDiffers = "neuester Stand weicht von der Quelldatei ab";
inline constexpr const char* kFolderNotVersion = "Ordner mit dem Namen einer Versionsdatei";
inline constexpr const char* kLinkNotVersion = "Verknüpfung mit dem Namen einer Versionsdatei (nicht verfolgt)";
inline constexpr const char* kSpecialNotVersion = "keine gewöhnliche Datei (FIFO, Gerät oder Socket) mit dem Namen einer Versionsdatei";
inline constexpr const char* kNoStore = "Sicherungsziel nicht vorhanden: ";
inline constexpr const char* kStoreBusy = "Eine Sicherung in das Ziel ";
inline constexpr const char* kStoreBusyTail = " läuft bereits: jetzt keine Prüfung";
inline constexpr const char* kStatus = "Sicherung prüfen: ";
inline constexpr const char* kLogStart = "*******************Sicherung prüfen***********************";
inline constexpr const char* kMenuItem = "Sicherung prüfen";
}  // namespace verifytext

enum class VerifyKind {
    Version,         // a member of a version series
    CompressedCopy,  // "*:" copy: a body as a version file has, under the plain name
    PlainCopy,       // ":" copy: the source's bytes
    Leftover,        // ".tessaro-part"
    OrphanSeries,    // path is the series' base (store path without ".NNNNN.bkz")
    Folder,          // a folder that could not be listed
    NotAFile,        // a folder, link, FIFO, device or socket named like a version file
};

enum class VerifyComparison { NotCompared, Same, Differs };

struct VerifyItem {
    std::string path;
    VerifyKind kind = VerifyKind::Version;
    bool ok = true;
    std::string problem;         // German reason when !ok
    std::uint64_t bytes = 0;     // bytes read from the store file
    VerifyComparison comparison = VerifyComparison::NotCompared;
    std::string source;          // the compared source file
};

struct VerifySummary {
    std::uint64_t files = 0;     // store files read (versions and copies)
    std::uint64_t bytes = 0;     // their bytes
    std::uint64_t errors = 0;    // items with ok == false
    std::uint64_t compared = 0;  // files compared with their source
    bool aborted = false;
    bool clean() const { return errors == 0 && !aborted; }
};

struct VerifyRequest {
    // Folders to walk (or single store files to check). A folder that does
    // not exist is skipped; when none of them exists, nothing is checked
    // and VerifyStore fails.
    std::vector<std::string> roots;
    // The store root whose ".tessaro-lock" is skipped (may be empty).
    std::string storeRoot;
    std::string key;  // the set's key (UTF-8); empty: no cipher
    // Which plain names hold compressed bodies ("*:" entries of the set;
    // store/store_kinds.h). Empty: every plain name is a plain copy.
    StoreFileKinds kinds;
    bool compare = false;
    unsigned threads = 2;  // 0 counts as 1
};

// The request for a set: its store root `storeRoot` (both trees of
// StoreRoots), or only `folder` (a folder or file of the store; with a
// blank in it also its "¯" form, where the version files lie), the key and
// the "*:" entries of the backup list `entries` (entry texts with their
// marks).
VerifyRequest verifyRequestFor(const std::string& storeRoot, const std::string& folder, const std::string& key,
                               const std::vector<std::string>& entries, bool compare);

// Checks what the request names. Every item (ok or not) goes to onItem on
// the caller's thread. Returns the summary, or an error when no root exists
// (verifytext::kNoStore + the first root) or a run holds the store.
Result<VerifySummary> VerifyStore(const VerifyRequest& request, const RunContext& ctx,
                                  const std::function<void(const VerifyItem&)>& onItem);

// What the windows' "Sicherung prüfen" does: VerifyStore with its result
// in the log (ctx.log): verifytext::kLogStart + the roots and a time stamp,
// a line "FEHLER: path: reason" for every item that is not sound (sound
// files are only counted: a store has far too many for the log), and the
// summary line. Status line and progress as VerifyStore; the summary stays
// in the status line at the end. A missing store gives one FEHLER line and
// the error.
Result<VerifySummary> VerifyStoreIntoLog(const VerifyRequest& request, const RunContext& ctx);

// The summary as one line: "geprüft: N Dateien, B Bytes, E Fehler" (plus
// ", V mit der Quelle verglichen" and " - abgebrochen" where they apply).
std::string verifySummaryLine(const VerifySummary& summary);

}  // namespace tessaro
