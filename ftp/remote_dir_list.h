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
// A line's set path begins where the set's folder (the set path's first
// component) first stands in it as a whole component followed by a
// backslash or the end; what stands before is the server's prefix. A set
// path matches only when it is that whole tail, so "DS\a.txt" is not taken
// for "DS\xa.txt", nor the line "DIR:/private/DS\b\DS\a" for "DS\a" (a
// folder "DS\a" that the list believed present would never be made, and
// every file for it would fail). Look-ups go through an
// index by last path component, so a list of several hundred thousand
// lines answers each question in constant time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/result.h"

namespace tessaro {

class RemoteDirList {
public:
    // Replaces the content by the lines of a text file: a byte-order mark
    // selects UTF-8 or UTF-16 (LE or BE), otherwise the text is Windows-1252.
    // Lines end with CR LF or LF.
    void loadText(std::string bytes);
    void clear();
    // Appends one line (the upload records the folders it made).
    void addLine(std::string_view line);

    std::size_t size() const { return m_spans.size(); }
    std::string_view line(std::size_t i) const
    {
        return std::string_view(m_text).substr(m_spans[i].offset, m_spans[i].length);
    }

    // `dirListHasDir`: whether a directory line names the folder.
    bool hasDir(std::string_view setPath) const;
    // `dirListFileDate`: the file's date as "dd.mm.yyyy hh:mm", or
    // "01.01.1900 00:00" when no line names it. A naming line whose date does
    // not read as a German date and time, or that names the file without
    // the `";"` form, is an error (the upload attempt then fails).
    Result<std::string> fileDate(std::string_view setPath) const;

private:
    // All lines live in one text; a span says where each one is. Lists of
    // several hundred thousand lines thus cost two allocations, not one
    // per line.
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
    };
    // An open-addressing table from the hash of a last path component to
    // the chain of lines with that hash, in line order (first and last
    // line; m_next links each line to the next).
    class Index {
    public:
        void clear();
        void reserve(std::size_t lines);
        // The first line of the key's chain, or kEnd.
        std::uint32_t first(std::uint64_t key) const;
        // Appends a line to the key's chain; returns the line it follows, or
        // kEnd when the line starts a chain.
        std::uint32_t append(std::uint64_t key, std::uint32_t line);

    private:
        struct Slot {
            std::uint64_t key;
            std::uint32_t head;
            std::uint32_t tail;
        };
        void grow();
        std::vector<Slot> m_slots;  // head == kEnd: empty
        std::size_t m_used = 0;
    };
    static constexpr std::uint32_t kEnd = UINT32_MAX;

    void indexLine(std::uint32_t index);

    std::string m_text;
    std::vector<Span> m_spans;
    Index m_dirs;   // directory lines
    Index m_files;  // file lines
    std::vector<std::uint32_t> m_next;
    // lines of no known form, in order; a file path found in one of them
    // before its file line makes fileDate fail
    std::vector<std::uint32_t> m_other;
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
