#include "store/version_batch.h"

#include "system/file_system.h"

namespace tessaro {

VersionBatch::~VersionBatch()
{
    for (Item& item : m_items)
        item.done = nullptr;
    flush();
}

void VersionBatch::add(std::string temp, std::string target, std::uint64_t bytes, Done done)
{
    m_items.push_back({std::move(temp), std::move(target), std::move(done)});
    m_bytes += bytes;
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
        temps.push_back(item.temp);
    const Status synced = fileSystem().syncFiles(temps);

    for (Item& item : items) {
        Status placed = synced;
        if (placed)
            placed = fileSystem().rename(item.temp, item.target);
        if (!placed)
            (void)fileSystem().removeFile(item.temp);
        if (item.done)
            item.done(placed);
    }
}

}  // namespace tessaro
