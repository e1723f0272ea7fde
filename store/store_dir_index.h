#pragma once
// The in-memory view of one store folder that the backup walk keeps while it
// works in the matching source folder: for every version series the highest
// number and the dates of its 00001 and highest files, and the dates of the
// other (plain) files. Built from one listing of names and one look-up of the
// dates it needs (two a series, however many versions it has); kept up to
// date by the writer.
// Internal to store/.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "system/clock.h"

namespace tessaro {

class StoreDirIndex {
public:
    // Lists `dir` once. A folder that does not exist yet gives an empty
    // index; one that cannot be listed gives an unusable one. Temporary
    // files of writes (AtomicFile's names) are noted, not taken for
    // versions: see removeLeftovers.
    // `foldCase`: the store's file system ignores case, so "Bericht.txt"
    // and "bericht.txt" are one series there (a source renamed only in
    // case goes on with its series instead of writing its 00001 over the
    // old one's).
    explicit StoreDirIndex(std::string dir, bool foldCase = false);

    const std::string& dir() const { return m_dir; }
    bool usable() const { return m_usable; }
    // Whether the folder was there when it was listed (or has been made
    // since, noteCreated).
    bool exists() const { return m_exists; }
    void noteCreated() { m_exists = true; }
    // Removes the temporary files the listing found: leftovers of an
    // interrupted run, as long as the caller knows that none of them is
    // being written now (the walk calls it for a folder it has not written
    // into in this run; another source folder may map to the same store
    // folder, and its files may still wait in the batch).
    void removeLeftovers();

    // The highest version number of the series `base` (0 when it has none;
    // a number that is not five digits counts as 1).
    int highest(std::string_view base) const;
    // The date of base.<number>.bkz; zero when that file does not exist.
    // Answered from the index for 00001 and for the highest number.
    LocalDateTime versionTime(std::string_view base, int number) const;
    // The date of the file `name` itself; zero when it does not exist.
    LocalDateTime plainTime(std::string_view name) const;

    // The writer reports what it wrote.
    void noteVersion(std::string_view base, int number, const LocalDateTime& t);
    void notePlain(std::string_view name, const LocalDateTime& t);

private:
    struct Series {
        int highest = 0;
        std::optional<LocalDateTime> highestTime;  // when base.<highest>.bkz exists
        std::optional<LocalDateTime> firstTime;    // when base.00001.bkz exists
        // While the index is built: where those two files stand in the
        // listing (-1: not there).
        long firstAt = -1;
        long highestAt = -1;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Map = std::unordered_map<std::string, Series, Hash, std::equal_to<>>;
    using TimeMap = std::unordered_map<std::string, LocalDateTime, Hash, std::equal_to<>>;

    LocalDateTime statTime(std::string_view name) const;
    // The key of a name in the maps.
    std::string key(std::string_view name) const;

    std::string m_dir;
    bool m_usable = true;
    bool m_exists = true;
    bool m_foldCase = false;
    Map m_series;
    TimeMap m_plain;
    std::vector<std::string> m_leftovers;
};

}  // namespace tessaro
