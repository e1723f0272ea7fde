#pragma once
// Version file bodies: the zlib wrapper TZIP, the file helpers built on it,
// and the additive key cipher.
//
// A version file body is a zlib stream (RFC 1950; deflate level 1, window 15
// bits, memory level 8, default strategy) of the whole source file; with a
// non-empty key every byte k of that stream is then replaced by
// (byte + low byte of key code unit (k mod L)) mod 256, L being the key's
// length in UTF-16 code units. Nothing in the file marks the cipher.
//
// None of this is re-entrant: the program holds one TZIP and runs one
// operation at a time (single thread, run guard).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/clock.h"
#include "system/result.h"
#include "system/run_context.h"

namespace tessaro {

// The bytes the cipher adds: the low byte of each UTF-16 code unit of the
// key (given as UTF-8). Empty key -> empty vector -> no cipher.
std::vector<std::uint8_t> cipherKeyBytes(const std::string& keyUtf8);

// Overwrite modes of ShrinkFile, ExpandFile and RestoreCopy.
//  1: an existing target is left alone; 2: ask before replacing it;
//  anything else: replace without asking.
// The question for mode 2 (text = target path, title "überschreiben?");
// true means replace. Unset: never replace.
using OverwriteQuestion = std::function<bool(const std::string& text, const std::string& title)>;

class TZIP {
public:
    TZIP();
    ~TZIP();
    TZIP(const TZIP&) = delete;
    TZIP& operator=(const TZIP&) = delete;

    // Compresses `from` into `too`, replacing it. The target only appears
    // when complete (written beside it, renamed). Errors: source not
    // readable, target not writable.
    Status Shrink(const std::string& from, const std::string& too);

    // Decompresses `from` into `too`. Fails with ErrorCode::Corrupt when
    // the stream is damaged, truncated or has trailing garbage; `too` then
    // stays as it was (written beside it, renamed on success).
    Status Expand(const std::string& from, const std::string& too);

    // Version file in one streaming pass: compress `source`, encipher with
    // `key` (may be empty), give the result the modification time `modTime`
    // (unless zero), then rename it over `target`. Produces the same bytes
    // as Shrink followed by EncipherFile. Pumps events through ctx between
    // blocks.
    Status WriteVersion(const std::string& source, const std::string& target, const std::string& key,
                        const LocalDateTime& modTime, const RunContext& ctx);

    // The reverse: decipher and decompress a version file into `target`
    // (replacing it only on success); the target gets `modTime` unless zero.
    Status ReadVersion(const std::string& versionFile, const std::string& target, const std::string& key,
                       const LocalDateTime& modTime, const RunContext& ctx);
};

// The program's one instance.
TZIP& theZip();

// Makes the target absolute, creates its folder, applies the overwrite mode
// and compresses. 0 compressed, -1 skipped; errors are passed on.
Result<int> ShrinkFile(const std::string& source, const std::string& target, int mode,
                       const OverwriteQuestion& ask = {});

// Same preparation, then Expand. 0 expanded, -1 skipped or failed (why, when
// given, receives the reason).
int ExpandFile(const std::string& source, const std::string& target, int mode, const OverwriteQuestion& ask = {},
               Error* why = nullptr);

// 0 done or skipped, 1 target could not be written, 2 source cannot be
// opened. A source ending in "_" is expanded into the target less its last
// character unless `plain` is set.
int RestoreCopy(const std::string& source, const std::string& target, bool plain, int mode,
                const OverwriteQuestion& ask = {});

// Copies a file, replacing the target. 0 copied, -1 failed.
int CopyPlain(const std::string& source, const std::string& target);

// The file-name part of a path without its extension.
std::string FileNameWithoutExt(const std::string& path);

// Encipher / decipher a file in place. The file is rewritten beside itself
// and renamed, so on any error it keeps its old bytes and the error is
// returned. An empty key leaves the file untouched and shows nothing.
// Status texts: "verschlüsseln: " / "entschlüsseln: " + path.
Status EncipherFile(const std::string& path, const std::string& key, const RunContext& ctx);
Status DecipherFile(const std::string& path, const std::string& key, const RunContext& ctx);

}  // namespace tessaro
