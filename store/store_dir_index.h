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

#include "system/clock.h"

namespace tessaro {

class StoreDirIndex {
public:
    // Lists `dir` once. A folder that does not exist yet gives an empty
    // index; one that cannot be listed gives an unusable one. Leftover
    // temporary files of an interrupted write are removed on the way.
    explicit StoreDirIndex(std::string dir);

    const std::string& dir() const { return m_dir; }
    bool usable() const { return m_usable; }
    // Whether the folder was there when it was listed (or has been made
    // since, noteCreated).
    bool exists() const { return m_exists; }
    void noteCreated() { m_exists = true; }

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

    std::string m_dir;
    bool m_usable = true;
    bool m_exists = true;
    Map m_series;
    TimeMap m_plain;
};

}  // namespace tessaro
