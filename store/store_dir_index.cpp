#include "store/store_dir_index.h"

#include "store/store_names.h"
#include "store/store_paths.h"
#include <vector>

#include "system/file_system.h"

namespace tessaro {

StoreDirIndex::StoreDirIndex(std::string dir, bool foldCase) : m_dir(std::move(dir)), m_foldCase(foldCase)
{
    // Names first (no stat per entry): a series of many versions needs the
    // dates of two of its files only, its 00001 and its highest.
    auto listing = fileSystem().listDir(m_dir, false);
    if (!listing) {
        // Not there yet: the first file written creates it.
        m_usable = listing.error().code == ErrorCode::NotFound;
        m_exists = false;
        return;
    }
    std::vector<long> plain;
    std::vector<DirEntry>& entries = *listing;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DirEntry& e = entries[i];
        if (e.kind != FileKind::File)
            continue;
        if (AtomicFile::isTempName(e.name)) {
            // An interrupted write, never a version; removed by the walk
            // (removeLeftovers), which knows whether it can be its own.
            m_leftovers.push_back(e.name);
            continue;
        }
        const auto v = ParseVersionName(e.name);
        if (!v) {
            plain.push_back(static_cast<long>(i));
            continue;
        }
        auto it = m_series.find(key(v->base));
        if (it == m_series.end())
            it = m_series.emplace(key(v->base), Series{}).first;
        Series& s = it->second;
        if (v->numeric && v->number == 1)
            s.firstAt = static_cast<long>(i);
        if (v->number > s.highest) {
            s.highest = v->number;
            s.highestAt = -1;
        }
        // Only the five-digit spelling is the file the writer compares with.
        if (v->number == s.highest && v->numeric)
            s.highestAt = static_cast<long>(i);
    }

    // Then the dates of just those files, in one pass over the folder.
    std::vector<long> wanted;
    wanted.reserve(m_series.size() * 2 + plain.size());
    for (const auto& [base, s] : m_series) {
        if (s.firstAt >= 0)
            wanted.push_back(s.firstAt);
        if (s.highestAt >= 0 && s.highestAt != s.firstAt)
            wanted.push_back(s.highestAt);
    }
    wanted.insert(wanted.end(), plain.begin(), plain.end());
    std::vector<std::string> names;
    names.reserve(wanted.size());
    for (long i : wanted)
        names.push_back(entries[static_cast<std::size_t>(i)].name);
    const std::vector<LocalDateTime> times = fileSystem().modTimesIn(m_dir, names);
    for (std::size_t j = 0; j < wanted.size(); ++j)
        entries[static_cast<std::size_t>(wanted[j])].modTime = times[j];

    for (auto& [base, s] : m_series) {
        if (s.firstAt >= 0)
            s.firstTime = entries[static_cast<std::size_t>(s.firstAt)].modTime;
        if (s.highestAt >= 0)
            s.highestTime = entries[static_cast<std::size_t>(s.highestAt)].modTime;
    }
    for (long i : plain) {
        DirEntry& e = entries[static_cast<std::size_t>(i)];
        m_plain.emplace(key(e.name), e.modTime);
    }
}

int StoreDirIndex::highest(std::string_view base) const
{
    const auto it = m_foldCase ? m_series.find(key(base)) : m_series.find(base);
    return it == m_series.end() ? 0 : it->second.highest;
}

LocalDateTime StoreDirIndex::versionTime(std::string_view base, int number) const
{
    const auto it = m_foldCase ? m_series.find(key(base)) : m_series.find(base);
    if (it == m_series.end())
        return {};
    const Series& s = it->second;
    if (number == 1)
        return s.firstTime.value_or(LocalDateTime{});
    if (number == s.highest)
        return s.highestTime.value_or(LocalDateTime{});
    return statTime(VersionName(base, number));
}

LocalDateTime StoreDirIndex::plainTime(std::string_view name) const
{
    // A plain name that looks like a version name was filed as one.
    if (ParseVersionName(name))
        return statTime(name);
    const auto it = m_foldCase ? m_plain.find(key(name)) : m_plain.find(name);
    return it == m_plain.end() ? LocalDateTime{} : it->second;
}

void StoreDirIndex::noteVersion(std::string_view base, int number, const LocalDateTime& t)
{
    auto it = m_series.find(key(base));
    if (it == m_series.end())
        it = m_series.emplace(key(base), Series{}).first;
    Series& s = it->second;
    if (number == 1)
        s.firstTime = t;
    if (number >= s.highest) {
        s.highest = number;
        s.highestTime = t;
    }
}

void StoreDirIndex::notePlain(std::string_view name, const LocalDateTime& t)
{
    if (ParseVersionName(name))
        return;  // looked up on disk, see plainTime
    m_plain.insert_or_assign(key(name), t);
}

void StoreDirIndex::removeLeftovers()
{
    for (const std::string& name : m_leftovers)
        (void)fileSystem().removeFile(joinPath(m_dir, name));
    m_leftovers.clear();
}

std::string StoreDirIndex::key(std::string_view name) const
{
    return m_foldCase ? FoldCase(name) : std::string(name);
}

LocalDateTime StoreDirIndex::statTime(std::string_view name) const
{
    auto t = fileSystem().modTime(joinPath(m_dir, name));
    return t ? *t : LocalDateTime{};
}

}  // namespace tessaro
