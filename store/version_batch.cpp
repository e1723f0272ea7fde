/*
 * Defers the placing of written version files. add and addNote queue items in m_waiting. advance
 * syncs them together with the previous batch's renames, tells that batch through tellRenamed, and
 * renames the waiting files into m_renamed. flush repeats this until both lists are empty.
 */
#include "store/version_batch.h"

#include "system/file_system.h"

namespace tessaro {

// A null clock falls back to the steady clock, so full() can always call m_now.
VersionBatch::VersionBatch(Clock now) : m_now(now ? std::move(now) : Clock(std::chrono::steady_clock::now)) {}

void VersionBatch::setClock(Clock now)
{
    m_now = now ? std::move(now) : Clock(std::chrono::steady_clock::now);
}

VersionBatch::~VersionBatch()
{
    // With every callback cleared, tellRenamed skips each item, and flush only syncs, renames or
    // removes.
    for (std::vector<Item>* items : {&m_waiting, &m_renamed})
        for (Item& item : *items) {
            item.done = nullptr;
            item.note = nullptr;
        }
    flush();
}

void VersionBatch::add(std::string temp, std::string target, std::uint64_t bytes, Done done)
{
    // Notes neither start the age nor count as files, so a batch of notes alone is never full.
    if (m_waitingFiles == 0)
        m_firstAdded = m_now();
    m_waiting.push_back({std::move(temp), std::move(target), std::move(done), {}, {}});
    ++m_waitingFiles;
    m_bytes += bytes;
}

void VersionBatch::addNote(std::function<void()> note)
{
    m_waiting.push_back({{}, {}, {}, std::move(note), {}});
}

bool VersionBatch::full() const
{
    if (m_waitingFiles == 0)
        return false;
    // For example, ten files of 7 MiB make 70 MiB, and the batch is full however young it is.
    return m_waitingFiles >= kMaxFiles || m_bytes >= kMaxBytes || m_now() - m_firstAdded >= kMaxAge;
}

void VersionBatch::tellRenamed(const Status& synced)
{
    // Taken out first: a Done may add to the batch.
    std::vector<Item> items = std::move(m_renamed);
    m_renamed.clear();
    for (Item& item : items) {
        if (item.temp.empty()) {
            if (item.note)
                item.note();
        } else if (item.done) {
            // A failed rename keeps its own error; a placed file gets the sync's status.
            item.done(item.placed ? synced : item.placed);
        }
    }
}

void VersionBatch::advance()
{
    std::vector<Item> waiting = std::move(m_waiting);
    m_waiting.clear();
    m_waitingFiles = 0;
    m_bytes = 0;

    std::vector<std::string> temps;
    for (const Item& item : waiting)
        if (!item.temp.empty())
            temps.push_back(item.temp);
    std::vector<std::string> entries;
    for (const Item& item : m_renamed)
        if (!item.temp.empty() && item.placed)
            entries.push_back(item.target);
    const Status synced = fileSystem().syncFilesAndEntries(temps, entries);

    // The renames of the batch before are on the disk now (or not).
    tellRenamed(synced);

    for (Item& item : waiting) {
        if (item.temp.empty())
            continue;
        // If the sync failed, no waiting file is renamed and each temporary file is removed.
        item.placed = synced;
        if (item.placed)
            item.placed = fileSystem().rename(item.temp, item.target);
        if (!item.placed)
            (void)fileSystem().removeFile(item.temp);
    }
    // Anything added while telling waits in m_waiting, behind these.
    m_renamed = std::move(waiting);
}

void VersionBatch::flush()
{
    if (empty())
        return;
    advance();
    std::vector<std::string> entries;
    for (const Item& item : m_renamed)
        if (!item.temp.empty() && item.placed)
            entries.push_back(item.target);
    const Status synced = entries.empty() ? Status() : fileSystem().syncFolderEntries(entries);
    tellRenamed(synced);
    // A Done or note may have added more meanwhile.
    if (!empty())
        flush();
}

}  // namespace tessaro
