#include "store/version_batch.h"

#include "system/file_system.h"

namespace tessaro {

VersionBatch::~VersionBatch()
{
    for (Item& item : m_items) {
        item.done = nullptr;
        item.note = nullptr;
    }
    flush();
}

void VersionBatch::add(std::string temp, std::string target, std::uint64_t bytes, Done done)
{
    m_items.push_back({std::move(temp), std::move(target), std::move(done), {}});
    m_bytes += bytes;
}

void VersionBatch::addNote(std::function<void()> note)
{
    m_items.push_back({{}, {}, {}, std::move(note)});
}

void VersionBatch::flush()
{
    if (m_items.empty())
        return;
    // Taken out first: a Done may add to a new batch.
    std::vector<Item> items = std::move(m_items);
    m_items.clear();
    m_bytes = 0;

    std::vector<std::string> temps;
    temps.reserve(items.size());
    for (const Item& item : items)
        if (!item.temp.empty())
            temps.push_back(item.temp);
    const Status synced = temps.empty() ? Status() : fileSystem().syncFiles(temps);

    std::vector<Status> placed(items.size());
    std::vector<std::string> renamed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        if (item.temp.empty())
            continue;
        placed[i] = synced;
        if (placed[i])
            placed[i] = fileSystem().rename(item.temp, item.target);
        if (placed[i])
            renamed.push_back(item.target);
        else
            (void)fileSystem().removeFile(item.temp);
    }
    if (!renamed.empty()) {
        if (const Status entries = fileSystem().syncFolderEntries(renamed); !entries)
            for (std::size_t i = 0; i < items.size(); ++i)
                if (!items[i].temp.empty() && placed[i])
                    placed[i] = entries;
    }

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].temp.empty()) {
            if (items[i].note)
                items[i].note();
        } else if (items[i].done) {
            items[i].done(placed[i]);
        }
    }
}

}  // namespace tessaro
