#pragma once
// Store names one backup run has taken, and what the store's file system
// does with names and modes. Internal to store/ (the folder walk).
//
// Two sources can map to one store name: "a b.txt" and "a¯b.txt" (the
// space rule), or, on a file system that ignores case (FAT, exFAT, the
// usual USB drive), "Bericht.txt" and "BERICHT.txt". The second would
// become a version of the first's series, or replace its plain copy. The
// walk claims every store name for its source before it compares dates;
// a name another source of the same run holds is refused for that file.
//
// Names are kept as 64-bit hashes (a run over hundreds of thousands of
// files holds a few megabytes); two different names with one hash would
// refuse a file that did not collide, with its error line, never merge two.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessaro {

// What the store's file system keeps, found by a probe file.
struct StoreTraits {
    bool namesIgnoreCase = false;  // "a.txt" and "A.TXT" are one file
    bool keepsModes = true;        // a file made at most 0600 reads back so (POSIX)
};

// Creates a probe file in `dir` (or, when it does not exist yet, in the
// nearest folder above it that does), looks at it and removes it. Nothing
// when no probe can be made there (read-only): names count as
// case-sensitive and modes as kept.
std::optional<StoreTraits> ProbeStore(const std::string& dir);

// `name` with its letters in upper case, as far as the file systems that
// ignore case fold them: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic. Other characters stay.
std::string FoldCase(std::string_view name);

class StoreNames {
public:
    // Claims `storeName` for `source`. True when it is free or already
    // this source's; false when another source of this run holds it
    // (compared after FoldCase when `ignoreCase`).
    bool claim(std::string_view storeName, std::string_view source, bool ignoreCase);
    void clear() { m_names.clear(); }

private:
    struct Holder {
        std::uint64_t exact;   // the name as written
        std::uint64_t source;
    };
    std::unordered_multimap<std::uint64_t, Holder> m_names;  // by folded name
};

}  // namespace tessaro
