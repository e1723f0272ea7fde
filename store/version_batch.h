#pragma once
// Version files that are written completely but still wait under their
// temporary names, to be made durable together and then renamed into place.
//
// A version file must never become visible under its name before its bytes
// are on the disk: after a power cut a dated but empty version would be
// taken as up to date and never written again. Syncing every file on its
// own costs a journal commit per file (about 0.4 ms here, most of the time
// of a first backup of many small files); a batch costs one flush of the
// file system for up to kMaxFiles files. Until a batch is flushed its files
// stay under AtomicFile's temporary names, which the next backup of their
// folder removes if the program ends before. After the renames the folder
// entries are synced too (again one flush for many folders), and only then
// is anybody told that a file is in place: a version reported saved
// survives a power cut.
//
// Notes keep the order of what a walk reports: a note added behind waiting
// files is told after them, in the order everything was added.
//
// Not re-entrant; one batch per store run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/result.h"

namespace tessaro {

class VersionBatch {
public:
    // Told whether the file is in place (success) or why not; a file that
    // could not be placed has been removed.
    using Done = std::function<void(const Status& placed)>;

    static constexpr std::size_t kMaxFiles = 256;
    static constexpr std::uint64_t kMaxBytes = 128ull * 1024 * 1024;

    VersionBatch() = default;
    VersionBatch(const VersionBatch&) = delete;
    VersionBatch& operator=(const VersionBatch&) = delete;
    // Places what is still pending, without telling anybody.
    ~VersionBatch();

    // Takes over a complete, dated file under its temporary name.
    void add(std::string temp, std::string target, std::uint64_t bytes, Done done);
    // Something to do (a log line) once the files added before are placed.
    void addNote(std::function<void()> note);
    bool empty() const { return m_items.empty(); }
    // Time to flush: enough files or bytes are waiting.
    bool full() const { return m_items.size() >= kMaxFiles || m_bytes >= kMaxBytes; }

    // Makes every waiting file durable, renames each over its target, syncs
    // the folder entries, then calls each Done and note in the order they
    // were added. When the first sync fails, every waiting file is removed
    // and reported with that error; when the folder sync fails, the renamed
    // files stay in place but are reported with that error.
    void flush();

private:
    struct Item {
        std::string temp;  // empty for a note
        std::string target;
        Done done;
        std::function<void()> note;
    };
    std::vector<Item> m_items;
    std::uint64_t m_bytes = 0;
};

}  // namespace tessaro
