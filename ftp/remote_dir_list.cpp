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

// `text` ends with `path`, and what stands before it is a separator, a
// blank, the opening of the field or nothing.
bool endsWithPath(std::string_view text, std::string_view path, std::size_t fieldStart)
{
    if (path.empty() || text.size() < path.size() || text.substr(text.size() - path.size()) != path)
        return false;
    const std::size_t at = text.size() - path.size();
    if (at == fieldStart)
        return true;
    const char before = text[at - 1];
    return isSeparator(before) || before == ' ' || before == '\t' || before == '"';
}

std::string decodeText(std::string_view bytes)
{
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF
        && static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        return std::string(bytes.substr(3));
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

void RemoteDirList::clear()
{
    m_lines.clear();
    m_dirs.clear();
    m_files.clear();
    m_next.clear();
    m_other.clear();
}

void RemoteDirList::loadText(std::string_view bytes)
{
    clear();
    const std::string text = decodeText(bytes);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    m_lines.reserve(lines);
    m_next.reserve(lines);
    m_files.reserve(lines);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::size_t lineEnd = end;
        if (lineEnd > pos && text[lineEnd - 1] == '\r')
            --lineEnd;
        m_lines.emplace_back(text, pos, lineEnd - pos);
        indexLine(m_lines.size() - 1);
        pos = end + 1;
    }
}

void RemoteDirList::addLine(std::string line)
{
    m_lines.push_back(std::move(line));
    indexLine(m_lines.size() - 1);
}

void RemoteDirList::link(Index& index, std::uint64_t key, std::uint32_t line)
{
    auto [it, inserted] = index.try_emplace(key, Chain{line, line});
    if (!inserted) {
        m_next[it->second.tail] = line;
        it->second.tail = line;
    }
}

void RemoteDirList::indexLine(std::size_t index)
{
    const auto line32 = static_cast<std::uint32_t>(index);
    m_next.push_back(kEnd);
    const std::string_view line = m_lines[index];
    if (isDirLine(line))
        link(m_dirs, keyOf(line.substr(3)), line32);
    else if (auto f = splitFileLine(line))
        link(m_files, keyOf(f->path), line32);
    else if (!line.empty())
        m_other.push_back(index);
}

bool RemoteDirList::hasDir(std::string_view setPath) const
{
    const auto it = m_dirs.find(keyOf(setPath));
    if (it == m_dirs.end())
        return false;
    for (std::uint32_t i = it->second.head; i != kEnd; i = m_next[i])
        if (endsWithPath(std::string_view(m_lines[i]).substr(3), setPath, 0))
            return true;
    return false;
}

Result<std::string> RemoteDirList::fileDate(std::string_view setPath) const
{
    std::size_t found = m_lines.size();
    std::string_view dateText;
    const auto it = m_files.find(keyOf(setPath));
    if (it != m_files.end()) {
        for (std::uint32_t i = it->second.head; i != kEnd; i = m_next[i]) {
            const auto f = splitFileLine(m_lines[i]);
            if (f && endsWithPath(f->path, setPath, 0)) {
                found = i;
                dateText = f->date;
                break;
            }
        }
    }
    // A line of no known form that names the file before its file line
    // cannot say when the file was written.
    for (std::size_t i : m_other) {
        if (i >= found)
            break;
        if (m_lines[i].find(setPath) != std::string::npos)
            return Error{ErrorCode::Invalid, "'" + m_lines[i] + "' ist kein gültiges Datum und Uhrzeit"};
    }
    if (found == m_lines.size())
        return std::string(kNoRemoteDate);
    const auto date = parseGerman(dateText);
    if (!date)
        return Error{ErrorCode::Invalid, "'" + std::string(dateText) + "' ist kein gültiges Datum und Uhrzeit"};
    return formatMinute(*date);
}

}  // namespace tessaro
