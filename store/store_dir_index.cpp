#include "store/store_dir_index.h"

#include "store/store_paths.h"
#include <vector>

#include "system/file_system.h"

namespace tessaro {

StoreDirIndex::StoreDirIndex(std::string dir) : m_dir(std::move(dir))
{
    // Names first (no stat per entry): a series of many versions needs the
    // dates of two of its files only, its 00001 and its highest.
    auto listing = fileSystem().listDir(m_dir, false);
    if (!listing) {
        // Not there yet: the first file written creates it.
        m_usable = listing.error().code == ErrorCode::NotFound;
        return;
    }
    struct Seen {
        bool first = false;          // base.00001.bkz exists
        bool highestNumeric = false;  // the highest number is spelt in digits
    };
    std::unordered_map<std::string, Seen, Hash, std::equal_to<>> seen;
    std::vector<std::string> plainNames;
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
            plainNames.push_back(e.name);
            continue;
        }
        auto it = m_series.find(v->base);
        if (it == m_series.end())
            it = m_series.emplace(std::string(v->base), Series{}).first;
        Series& s = it->second;
        Seen& f = seen[it->first];
        if (v->numeric && v->number == 1)
            f.first = true;
        if (v->number > s.highest) {
            s.highest = v->number;
            f.highestNumeric = false;
        }
        // Only the five-digit spelling is the file the writer compares with.
        if (v->number == s.highest && v->numeric)
            f.highestNumeric = true;
    }

    // Then the dates of just those files, in one pass over the folder.
    std::vector<std::string> names;
    names.reserve(m_series.size() * 2 + plainNames.size());
    for (const auto& [base, s] : m_series) {
        const Seen& f = seen[base];
        if (f.first)
            names.push_back(VersionName(base, 1));
        if (f.highestNumeric && s.highest != 1)
            names.push_back(VersionName(base, s.highest));
    }
    const std::size_t versionNames = names.size();
    names.insert(names.end(), plainNames.begin(), plainNames.end());
    const std::vector<LocalDateTime> times = fileSystem().modTimesIn(m_dir, names);

    std::size_t i = 0;
    for (auto& [base, s] : m_series) {
        const Seen& f = seen[base];
        if (f.first) {
            s.firstTime = times[i++];
            if (s.highest == 1 && f.highestNumeric)
                s.highestTime = s.firstTime;
        }
        if (f.highestNumeric && s.highest != 1)
            s.highestTime = times[i++];
    }
    for (std::size_t j = versionNames; j < names.size(); ++j)
        m_plain.emplace(names[j], times[j]);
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
