#pragma once
// Version files that are written completely but still wait under their
// temporary names, to be made durable together and then renamed into place.
//
// A version file must never become visible under its name before its bytes
// are on the disk: after a power cut a dated but empty version would be
// taken as up to date and never written again. Syncing every file on its
// own costs a journal commit per file (about 0.4 ms here, most of the time
// of a first backup of many small files). A batch instead collects what the
// walk writes for up to a second or 64 MiB (kMaxAge, kMaxBytes) and pays one
// flush of the file system for all of it (FileSystem::syncFilesAndEntries).
//
// The flushes overlap: the one that makes a batch's data durable also makes
// the renames of the batch before it durable. So advance() syncs, then tells
// the previous batch's files as saved, then renames the waiting ones, which
// are told at the next advance() or flush(). A version reported saved (its
// log line, the run's count) is in place under its name and survives a
// power cut; until then it is either under its temporary name, which the
// next backup of its folder removes if the program ends before, or complete
// and synced under its own name.
//
// Notes keep the order of what a walk reports: a note added behind files
// is told after them, in the order everything was added.
//
// Not re-entrant; one batch per store run.

#include <chrono>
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
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A batch is due when its first file has waited this long, or when this
    // many bytes or files wait (the count only bounds the memory of the
    // bookkeeping).
    static constexpr std::chrono::milliseconds kMaxAge{1000};
    static constexpr std::uint64_t kMaxBytes = 64ull * 1024 * 1024;
    static constexpr std::size_t kMaxFiles = 8192;

    // `now` (tests) replaces the steady clock.
    explicit VersionBatch(Clock now = {});
    void setClock(Clock now);
    VersionBatch(const VersionBatch&) = delete;
    VersionBatch& operator=(const VersionBatch&) = delete;
    // Places what is still pending, without telling anybody.
    ~VersionBatch();

    // Takes over a complete, dated file under its temporary name.
    void add(std::string temp, std::string target, std::uint64_t bytes, Done done);
    // Something to do (a log line) once the files added before are told.
    void addNote(std::function<void()> note);
    // Nothing waits to be placed or told.
    bool empty() const { return m_waiting.empty() && m_renamed.empty(); }
    // Time for advance(): the waiting files are old, many or large enough.
    bool full() const;

    // One flush: makes the waiting files' data and the previous batch's
    // renames durable, tells that batch's files and notes, then renames the
    // waiting files into place (told at the next advance or flush). When
    // the flush fails, the waiting files are removed and the previous
    // batch's are told that error (they stay in place).
    void advance();
    // Everything in place, durable and told: advance(), then the folder
    // entries of the last renames synced; when that sync fails, the files
    // stay in place but are told that error.
    void flush();

private:
    struct Item {
        std::string temp;  // empty for a note
        std::string target;
        Done done;
        std::function<void()> note;
        Status placed;  // after the rename
    };
    // Tells every renamed item, failed ones with their own error, the rest
    // with `synced`.
    void tellRenamed(const Status& synced);

    Clock m_now;
    std::vector<Item> m_waiting;  // under temporary names (and notes after them)
    std::vector<Item> m_renamed;  // renamed, to be told after the next flush
    std::size_t m_waitingFiles = 0;
    std::uint64_t m_bytes = 0;
    std::chrono::steady_clock::time_point m_firstAdded{};
};

}  // namespace tessaro
