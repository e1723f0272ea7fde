#pragma once
// Version file bodies: the zlib wrapper TZIP, the file helpers built on it,
// and the additive key cipher.
//
// A version file body is a zlib stream (RFC 1950; 32 KiB window, made by
// the deflater SetBodyDeflater chose) of the whole source file; with a
// non-empty key every byte k of that stream is then replaced by
// (byte + low byte of key code unit (k mod L)) mod 256, L being the key's
// length in UTF-16 code units. Nothing in the file marks the cipher.
//
// A TZIP is not re-entrant: the program holds one for the thread that runs
// the operation (run guard), and every worker thread of a run has its own.
//
// Every file this module writes appears only complete: it is written under a
// temporary name beside its target (AtomicFile, suffix ".tessaro-part") and
// renamed over the target at the end; on any error the temporary file is
// removed and the target keeps its old bytes. Files written into the store
// (Shrink, WriteVersion, EncipherFile, CopyPlain) are also synced to the disk
// before the rename, and their folder entry after it; restored files
// (Expand, ReadVersion, DecipherFile) are not. All file access goes through
// fileSystem().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/clock.h"
#include "system/file_system.h"
#include "system/result.h"
#include "system/run_context.h"
#include "store/version_batch.h"

namespace tessaro {

class WorkerPool;

// The bytes the cipher adds: the low byte of each UTF-16 code unit of the
// key (given as UTF-8). Empty key -> empty vector -> no cipher.
std::vector<std::uint8_t> cipherKeyBytes(const std::string& keyUtf8);

namespace keytext {
inline constexpr const char* kWeakKey =
    "Der Schlüssel verschlüsselt nicht: Zeichen wie \"Ā\" und viele kyrillische oder chinesische "
    "Zeichen tragen nichts zum Schlüssel bei. Bitte einen Schlüssel aus Buchstaben (a-z, A-Z, Umlaute), "
    "Ziffern und Satzzeichen wählen.";
}  // namespace keytext

// Why a key would leave the version files readable without it, or "" when
// it enciphers (an empty key, no cipher at all, is fine too). Only the low
// byte of each UTF-16 code unit takes part (cipherKeyBytes): a unit whose
// low byte is 0 ("Ā", U+0100, and many Cyrillic and CJK letters)
// adds nothing, so a key of which half the units or more are such is
// refused for writing. Readers still accept such a key: stores written
// with it must stay readable.
std::string weakKeyReason(const std::string& keyUtf8);

// Which deflater writes version bodies, program-wide. Both write one zlib
// stream (RFC 1950, 32 KiB window) that any inflate reads, and every reader
// reads both (docs/store-format.md).
//  Fast: ISA-L's igzip at level 1, several times faster than zlib at about
//        the same size; a build without ISA-L (Windows) uses zlib instead.
//  Zlib: zlib at level 1, window 15 bits, memory level 8, default strategy:
//        byte for byte the bodies zlib itself makes (the defaults file's
//        [PROG] "ZlibKompatibel", for installations that compare bodies
//        with another's byte for byte).
// Set once at program start; a write in progress keeps the deflater it
// began with.
enum class BodyDeflater { Fast, Zlib };
void SetBodyDeflater(BodyDeflater kind);
// What writes now (Fast only where the build has ISA-L).
BodyDeflater CurrentBodyDeflater();

// Overwrite modes of ShrinkFile, ExpandFile and RestoreCopy.
//  1: an existing target is left alone; 2: ask before replacing it;
//  anything else: replace without asking.
// The question for mode 2 (text = target path, title "überschreiben?");
// true means replace. Unset: never replace.
using OverwriteQuestion = std::function<bool(const std::string& text, const std::string& title)>;

// Whether a writer makes the missing folders of its target. The store's
// writers do not: the walk makes store folders itself, only below a store
// root that is still there, so a backup drive pulled during a run never
// gets a new store on the disk below its mount point.
enum class TargetFolder { MakeMissing, MustExist };

// Keeps one deflate and one inflate stream and its block buffers for its
// whole life and resets the streams per file: setting up a zlib stream per
// file costs far more than the reset over many small files.
class TZIP {
public:
    TZIP();
    ~TZIP();
    TZIP(const TZIP&) = delete;
    TZIP& operator=(const TZIP&) = delete;

    // A source of at least 4 MiB becomes a stream whose deflate data is
    // made of 1 MiB blocks deflated separately, each primed with the 32 KiB
    // before it; it is still one zlib stream that any inflate reads
    // (docs/store-format.md), and its bytes do not depend on the threads.
    // Helpers (null: none, the default) deflate those blocks in parallel.
    void SetHelpers(WorkerPool* helpers);

    // Compresses `from` into `too`, replacing it. The target only appears
    // when complete (written beside it, renamed). Errors: source not
    // readable, target not writable. `too`'s folder must exist. Does not
    // pump events.
    Status Shrink(const std::string& from, const std::string& too);

    // Decompresses `from` into `too`. Fails with ErrorCode::Corrupt when
    // the stream is damaged, truncated or has trailing garbage; `too` then
    // stays as it was (written beside it, renamed on success). `too`'s
    // folder must exist. Does not pump events.
    Status Expand(const std::string& from, const std::string& too);

    // Version file in one streaming pass: compress `source`, encipher with
    // `key` (may be empty), give the result the modification time `modTime`
    // (unless zero), then rename it over `target` and sync its folder entry.
    // Produces the same bytes as Shrink followed by EncipherFile. Creates
    // the target's folder with all missing parents unless `folder` is
    // MustExist (then a missing folder fails the write). Pumps events through
    // ctx after every block; with a key it shows "verschlüsseln: " + target
    // and, when ctx has a progress display, keeps it busy meanwhile. A crash
    // or error never leaves a plain, unenciphered or partial file under the
    // target name.
    //
    // Guards against what the source does meanwhile:
    // - The abort flag is looked at between blocks: a set flag ends the
    //   write (ErrorCode::Aborted) and the temporary file is removed.
    // - A source whose size or modification time changed between opening
    //   and the end of reading, or that gave more or fewer bytes than its
    //   size, gives no version (ErrorCode::Io, "Datei wurde während des
    //   Lesens verändert"): a mix of old and new bytes is never stored. With
    //   `sourceDate` (the date the caller decided with, e.g. from a folder
    //   listing) a source whose date at opening differs from it is refused
    //   the same way.
    // - The version file gets at most the source's permission bits (never
    //   executable; POSIX), so a private source gives a private version.
    //
    // With a batch, the complete and dated file is handed to it under its
    // temporary name instead of being synced and renamed here; the batch
    // places it later and tells `placed` (see store/version_batch.h).
    Status WriteVersion(const std::string& source, const std::string& target, const std::string& key,
                        const LocalDateTime& modTime, const RunContext& ctx, VersionBatch* batch = nullptr,
                        std::function<void(const Status&)> placed = {}, const LocalDateTime* sourceDate = nullptr,
                        TargetFolder folder = TargetFolder::MakeMissing);

    // WriteVersion's work up to the point where the batch takes over: the
    // complete, enciphered and dated file under its temporary name (removing
    // it from then on is the caller's business). This is the part a worker
    // thread does, each with a TZIP of its own and a ctx that carries only
    // the abort flag (no status, pump or progress display).
    struct Prepared {
        std::string temp;    // the file as written, under its temporary name
        std::string target;  // the absolute target it is to be renamed to
        std::uint64_t bytes = 0;
    };
    Result<Prepared> PrepareVersion(const std::string& source, const std::string& target, const std::string& key,
                                    const LocalDateTime& modTime, const RunContext& ctx,
                                    const LocalDateTime* sourceDate = nullptr,
                                    TargetFolder folder = TargetFolder::MakeMissing);

    // The reverse: decipher and decompress a version file into `target`
    // (replacing it only on success); the target gets `modTime` unless zero
    // and the permission bits of `mode`. Creates the target's folder.
    // ErrorCode::Corrupt when the body does not decompress (damaged,
    // truncated, trailing bytes, wrong key). Status "entschlüsseln: " +
    // versionFile with a key; pumps as WriteVersion. Does not look at the
    // abort flag.
    Status ReadVersion(const std::string& versionFile, const std::string& target, const std::string& key,
                       const LocalDateTime& modTime, const RunContext& ctx, CreateMode mode = CreateMode::Normal);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The program's one instance.
// A TZIP lent to a worker for one task and given back afterwards, so that
// every worker has its streams without one TZIP per thread: those would be
// destroyed at thread exit, which the MinGW runtime does not survive. The
// lent TZIPs are kept for the program's life and reused by later runs.
class TZIPLease {
public:
    TZIPLease();
    ~TZIPLease();
    TZIPLease(const TZIPLease&) = delete;
    TZIPLease& operator=(const TZIPLease&) = delete;
    TZIP* operator->() const { return m_zip.get(); }
    TZIP& operator*() const { return *m_zip; }

private:
    std::unique_ptr<TZIP> m_zip;
};

TZIP& theZip();

// Makes the target absolute, creates its folder, applies the overwrite mode
// and compresses. 0 compressed, -1 skipped; errors (folder not creatable,
// Shrink's errors) are passed on. A target "exists" when it can be opened
// for reading.
Result<int> ShrinkFile(const std::string& source, const std::string& target, int mode,
                       const OverwriteQuestion& ask = {});

// Same preparation, then Expand. 0 expanded, -1 skipped or failed (why, when
// given, receives the reason of a failure; a skip leaves it alone).
int ExpandFile(const std::string& source, const std::string& target, int mode, const OverwriteQuestion& ask = {},
               Error* why = nullptr);

// How CopyPlain copies; the defaults suit a copy into the store.
struct PlainCopy {
    // Pumped after every block; a set abort flag ends the copy between
    // blocks (ErrorCode::Aborted).
    const RunContext* ctx = nullptr;
    // The permission bits of the copy; unset: at most the source's, never
    // executable.
    std::optional<CreateMode> mode;
    // The date the caller decided with; a source dated otherwise when it is
    // opened counts as changed.
    const LocalDateTime* sourceDate = nullptr;
    // Receives the reason of a failure.
    Error* why = nullptr;
    // A copy whose date the target's drive does not keep stays in place
    // (a restore); the call still fails with ErrorCode::DateNotKept.
    bool keepOnDateFault = false;
    // RestoreCopy: whether the target's missing folders are made.
    TargetFolder folder = TargetFolder::MakeMissing;
};

// 0 done or skipped, 1 target could not be written, 2 source cannot be
// opened. A source ending in "_" is expanded into the target less its last
// character unless `plain` is set; such a source that does not decompress
// also gives 2 (and the target stays as it was). The overwrite check looks
// at the target less one trailing "_". Plain copies go through CopyPlain
// with `options`.
int RestoreCopy(const std::string& source, const std::string& target, bool plain, int mode,
                const OverwriteQuestion& ask = {}, const PlainCopy& options = {});

// Copies a file, replacing the target atomically (synced, renamed, folder
// entry synced); the copy keeps the source's modification time, as the
// operating system's copy does. A source that changes while it is read
// (size or date, as WriteVersion checks) gives no copy. 0 copied, -1
// failed (the target then stays as it was; options.why says why).
int CopyPlain(const std::string& source, const std::string& target, const PlainCopy& options = {});

// The file-name part of a path without its extension (from the last dot of
// the name on). Both a slash and a backslash end a folder part, so
// Windows-form paths work on every host: D:\Sets\Buero.set gives "Buero".
std::string FileNameWithoutExt(const std::string& path);

// Encipher / decipher a file in place. The file is rewritten beside itself
// and renamed, so on any error it keeps its old bytes and the error is
// returned. An empty key leaves the file untouched and shows nothing.
// Status texts: "verschlüsseln: " / "entschlüsseln: " + path, then events
// are pumped, also after every block. With ctx.progress: position 50 and
// busy while it runs, position 0 and not busy afterwards (also on error).
// Only the bytes the file held when it was opened are transformed. The
// rewritten file gets the host's default permissions.
Status EncipherFile(const std::string& path, const std::string& key, const RunContext& ctx);
Status DecipherFile(const std::string& path, const std::string& key, const RunContext& ctx);

}  // namespace tessaro
