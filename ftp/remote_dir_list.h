#pragma once
// The remote directory list `mv`: the lines of "aktdir.txt" that the
// directory service writes (zipped as "Aktdir.zip") into the set's remote
// folder, plus the "DIR:" lines the upload adds for folders it made.
//
// Two kinds of line count:
// - directory line: "DIR", anything, then the set path of a folder
//   (backslashes) at the very end, e.g. DIR:/private/DS\C$\Daten;
// - file line: a double quote, a path that ends with the set path of a file,
//   then `";"`, the file's date in the server's clock in German notation
//   ("05.03.2015 14:07:33"), and a closing double quote.
// A set path matches only as a whole trailing part of the line's path: the
// text before it must be a separator (or nothing), so "DS\a.txt" is not
// taken for "DS\xa.txt" nor "DS\b\DS\a" for "DS\a". Look-ups go through an
// index by last path component, so a list of several hundred thousand
// lines answers each question in constant time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "system/result.h"

namespace tessaro {

class RemoteDirList {
public:
    // Replaces the content by the lines of a text file: a byte-order mark
    // selects UTF-8 or UTF-16 (LE or BE), otherwise the text is Windows-1252.
    // Lines end with CR LF or LF.
    void loadText(std::string_view bytes);
    void clear();
    // Appends one line (the upload records the folders it made).
    void addLine(std::string line);

    const std::vector<std::string>& lines() const { return m_lines; }
    std::size_t size() const { return m_lines.size(); }

    // `dirListHasDir`: whether a directory line names the folder.
    bool hasDir(std::string_view setPath) const;
    // `dirListFileDate`: the file's date as "dd.mm.yyyy hh:mm", or
    // "01.01.1900 00:00" when no line names it. A naming line whose date does
    // not read as a German date and time, or that names the file without
    // the `";"` form, is an error (the upload attempt then fails).
    Result<std::string> fileDate(std::string_view setPath) const;

private:
    // The lines whose last path component has one hash, in line order: the
    // first line and the last; m_next links each line to the next one.
    struct Chain {
        std::uint32_t head;
        std::uint32_t tail;
    };
    using Index = std::unordered_map<std::uint64_t, Chain>;
    static constexpr std::uint32_t kEnd = UINT32_MAX;

    void indexLine(std::size_t index);
    void link(Index& index, std::uint64_t key, std::uint32_t line);

    std::vector<std::string> m_lines;
    Index m_dirs;   // directory lines
    Index m_files;  // file lines
    std::vector<std::uint32_t> m_next;
    // lines of no known form, in order; a file path found in one of them
    // before its file line makes fileDate fail
    std::vector<std::size_t> m_other;
};

// Free forms of the operations, named as the callers know them.
inline bool dirListHasDir(std::string_view setPath, const RemoteDirList& mv)
{
    return mv.hasDir(setPath);
}
inline Result<std::string> dirListFileDate(std::string_view setPath, const RemoteDirList& mv)
{
    return mv.fileDate(setPath);
}

}  // namespace tessaro
