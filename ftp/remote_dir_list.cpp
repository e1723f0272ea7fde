#include "ftp/remote_dir_list.h"

#include <algorithm>
#include <functional>

#include "ftp/ftp_dates.h"
#include "system/clock.h"
#include "system/text_codec.h"

namespace tessaro {

namespace {

bool isSeparator(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

std::string_view lastComponent(std::string_view path)
{
    const std::size_t pos = path.find_last_of("\\/:");
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// The index key of a path: its last component without blanks or quotes in
// front ("DIR DS" sets the path off by a blank only). Lines found through
// it are checked in full, so a shared key costs a comparison, no more.
std::uint64_t keyOf(std::string_view path)
{
    std::string_view last = lastComponent(path);
    const std::size_t start = last.find_first_not_of(" \t\"");
    if (start != std::string_view::npos)
        last.remove_prefix(start);
    return std::hash<std::string_view>{}(last);
}

// The path of a file line (between the opening quote and `";"`), and
// where the date text starts; nullopt when the line has not that form.
struct FileLine {
    std::string_view path;
    std::string_view date;
};
std::optional<FileLine> splitFileLine(std::string_view line)
{
    if (line.size() < 5 || line.front() != '"' || line.back() != '"')
        return std::nullopt;
    const std::size_t sep = line.find("\";\"", 1);
    if (sep == std::string_view::npos || sep + 3 > line.size() - 1)
        return std::nullopt;
    return FileLine{line.substr(1, sep - 1), line.substr(sep + 3, line.size() - 1 - (sep + 3))};
}

bool isDirLine(std::string_view line)
{
    return line.substr(0, 3) == "DIR";
}

// Whether the path written in `text` (the part of a line after "DIR", or a
// file line's path field) is the set path `path`. The set path of a line
// begins where its top component (the set's folder, "DS") first stands as
// a whole component that a backslash or the end follows; what comes before
// it is the server's own prefix. So "/private/DS\b\DS\a" names neither
// "DS\a" nor "DS\b", and "/home/DS/private/DS\a" names "DS\a".
bool namesSetPath(std::string_view text, std::string_view path)
{
    if (path.empty())
        return false;
    const std::string_view top = path.substr(0, path.find('\\'));
    for (std::size_t at = text.find(top); at != std::string_view::npos; at = text.find(top, at + 1)) {
        const std::size_t end = at + top.size();
        if (end != text.size() && text[end] != '\\')
            continue;
        if (at != 0) {
            const char before = text[at - 1];
            if (!isSeparator(before) && before != ' ' && before != '\t' && before != '"')
                continue;
        }
        return text.substr(at) == path;
    }
    return false;
}

// The text as UTF-8. A UTF-8 text keeps its buffer; `start` is then 3 when
// it begins with a byte-order mark.
std::string decodeText(std::string bytes, std::size_t& start)
{
    start = 0;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF
        && static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
        start = 3;
        return bytes;
    }
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        const bool le = b0 == 0xFF && b1 == 0xFE;
        const bool be = b0 == 0xFE && b1 == 0xFF;
        if (le || be) {
            std::u16string units;
            units.reserve(bytes.size() / 2);
            for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
                const auto lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
                const auto hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
                units.push_back(static_cast<char16_t>(lo | (hi << 8)));
            }
            return utf16ToUtf8(units);
        }
    }
    return cp1252ToUtf8(bytes);
}

}  // namespace

// ---- the index

void RemoteDirList::Index::clear()
{
    m_slots.clear();
    m_used = 0;
}

void RemoteDirList::Index::reserve(std::size_t lines)
{
    std::size_t capacity = 64;
    while (capacity < lines * 2)
        capacity *= 2;
    if (capacity > m_slots.size()) {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(capacity, Slot{0, kEnd, kEnd});
        m_used = 0;
        for (const Slot& s : old)
            if (s.head != kEnd) {
                std::size_t i = s.key & (m_slots.size() - 1);
                while (m_slots[i].head != kEnd)
                    i = (i + 1) & (m_slots.size() - 1);
                m_slots[i] = s;
                ++m_used;
            }
    }
}

void RemoteDirList::Index::grow()
{
    reserve(m_slots.empty() ? 32 : m_slots.size());
}

std::uint32_t RemoteDirList::Index::first(std::uint64_t key) const
{
    if (m_slots.empty())
        return kEnd;
    for (std::size_t i = key & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
        const Slot& s = m_slots[i];
        if (s.head == kEnd)
            return kEnd;
        if (s.key == key)
            return s.head;
    }
}

std::uint32_t RemoteDirList::Index::append(std::uint64_t key, std::uint32_t line)
{
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    for (std::size_t i = key & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
        Slot& s = m_slots[i];
        if (s.head == kEnd) {
            s = Slot{key, line, line};
            ++m_used;
            return kEnd;
        }
        if (s.key == key) {
            const std::uint32_t before = s.tail;
            s.tail = line;
            return before;
        }
    }
}

// ---- the list

void RemoteDirList::clear()
{
    m_text.clear();
    m_spans.clear();
    m_dirs.clear();
    m_files.clear();
    m_next.clear();
    m_other.clear();
}

void RemoteDirList::loadText(std::string bytes)
{
    clear();
    std::size_t start = 0;
    m_text = decodeText(std::move(bytes), start);
    const auto lines = static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), '\n')) + 1;
    m_spans.reserve(lines);
    m_next.reserve(lines);
    m_files.reserve(lines);
    std::size_t pos = start;
    while (pos < m_text.size()) {
        std::size_t end = m_text.find('\n', pos);
        if (end == std::string::npos)
            end = m_text.size();
        std::size_t lineEnd = end;
        if (lineEnd > pos && m_text[lineEnd - 1] == '\r')
            --lineEnd;
        m_spans.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(lineEnd - pos)});
        indexLine(static_cast<std::uint32_t>(m_spans.size() - 1));
        pos = end + 1;
    }
}

void RemoteDirList::addLine(std::string_view line)
{
    m_spans.push_back({static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint32_t>(line.size())});
    m_text.append(line);
    indexLine(static_cast<std::uint32_t>(m_spans.size() - 1));
}

void RemoteDirList::indexLine(std::uint32_t index)
{
    m_next.push_back(kEnd);
    const std::string_view l = line(index);
    std::uint32_t before = kEnd;
    if (isDirLine(l))
        before = m_dirs.append(keyOf(l.substr(3)), index);
    else if (auto f = splitFileLine(l))
        before = m_files.append(keyOf(f->path), index);
    else if (!l.empty())
        m_other.push_back(index);
    if (before != kEnd)
        m_next[before] = index;
}

bool RemoteDirList::hasDir(std::string_view setPath) const
{
    for (std::uint32_t i = m_dirs.first(keyOf(setPath)); i != kEnd; i = m_next[i])
        if (namesSetPath(line(i).substr(3), setPath))
            return true;
    return false;
}

Result<std::string> RemoteDirList::fileDate(std::string_view setPath) const
{
    std::size_t found = size();
    std::string_view dateText;
    for (std::uint32_t i = m_files.first(keyOf(setPath)); i != kEnd; i = m_next[i]) {
        const auto f = splitFileLine(line(i));
        if (f && namesSetPath(f->path, setPath)) {
            found = i;
            dateText = f->date;
            break;
        }
    }
    // A line of no known form that names the file before its file line
    // cannot say when the file was written.
    for (std::uint32_t i : m_other) {
        if (i >= found)
            break;
        if (line(i).find(setPath) != std::string_view::npos)
            return Error{ErrorCode::Invalid, "'" + std::string(line(i)) + "' ist kein gültiges Datum und Uhrzeit"};
    }
    if (found == size())
        return std::string(kNoRemoteDate);
    const auto date = parseGerman(dateText);
    if (!date)
        return Error{ErrorCode::Invalid, "'" + std::string(dateText) + "' ist kein gültiges Datum und Uhrzeit"};
    return formatMinute(*date);
}

}  // namespace tessaro
