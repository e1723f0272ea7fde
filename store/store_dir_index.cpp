#include "store/store_dir_index.h"

#include "store/store_paths.h"
#include "system/file_system.h"

namespace tessaro {

StoreDirIndex::StoreDirIndex(std::string dir) : m_dir(std::move(dir))
{
    auto listing = fileSystem().listDir(m_dir, true);
    if (!listing) {
        // Not there yet: the first file written creates it.
        m_usable = listing.error().code == ErrorCode::NotFound;
        return;
    }
    for (const DirEntry& e : *listing) {
        if (e.kind != FileKind::File)
            continue;
        if (AtomicFile::isTempName(e.name)) {
            // An interrupted write of an earlier run; never a version.
            (void)fileSystem().removeFile(joinPath(m_dir, e.name));
            continue;
        }
        const auto v = ParseVersionName(e.name);
        if (!v) {
            m_plain.emplace(e.name, e.modTime);
            continue;
        }
        auto it = m_series.find(v->base);
        if (it == m_series.end())
            it = m_series.emplace(std::string(v->base), Series{}).first;
        Series& s = it->second;
        if (v->numeric && v->number == 1)
            s.firstTime = e.modTime;
        if (v->number > s.highest) {
            s.highest = v->number;
            s.highestTime.reset();
        }
        // Only the five-digit spelling is the file the writer compares with.
        if (v->number == s.highest && v->numeric)
            s.highestTime = e.modTime;
    }
}

int StoreDirIndex::highest(std::string_view base) const
{
    const auto it = m_series.find(base);
    return it == m_series.end() ? 0 : it->second.highest;
}

LocalDateTime StoreDirIndex::versionTime(std::string_view base, int number) const
{
    const auto it = m_series.find(base);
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
    const auto it = m_plain.find(name);
    return it == m_plain.end() ? LocalDateTime{} : it->second;
}

void StoreDirIndex::noteVersion(std::string_view base, int number, const LocalDateTime& t)
{
    auto it = m_series.find(base);
    if (it == m_series.end())
        it = m_series.emplace(std::string(base), Series{}).first;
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
    m_plain.insert_or_assign(std::string(name), t);
}

LocalDateTime StoreDirIndex::statTime(std::string_view name) const
{
    auto t = fileSystem().modTime(joinPath(m_dir, name));
    return t ? *t : LocalDateTime{};
}

}  // namespace tessaro
