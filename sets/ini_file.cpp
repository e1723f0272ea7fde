/*
 * Turns a file's bytes into UTF-8 text and into an ordered list of sections, each holding its
 * key/value entries in file order. parse picks the decoding, splits the lines (kept for callers'
 * line scans) and then indexes the sections. Lookups are linear, compare names case-insensitively
 * in Windows-1252, and return the first match. readInteger is built on find and
 * parseSettingInteger, and readBool on readInteger. load adds the file read in front of parse.
 */
#include "sets/ini_file.h"

#include <algorithm>
#include <climits>

#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Valid UTF-8 with at least one character beyond ASCII.
bool holdsMultiByteUtf8(std::string_view bytes)
{
    // Pure ASCII returns false, so such a file keeps the Cp1252 encoding; its decoded text is the
    // same either way.
    const bool beyondAscii =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return beyondAscii && isValidUtf8(bytes);
}
}

std::optional<int> parseSettingInteger(std::string_view text)
{
    bool negative = false;
    // Only one leading sign is taken, so "-" alone or "+-1" is rejected.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        // INT_MIN has one more digit's worth than INT_MAX; stop well before
        // long long could overflow.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

IniFile IniFile::parse(std::string_view bytes)
{
    IniFile ini;
    std::string text;
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        bytes.remove_prefix(kUtf8Bom.size());
        ini.m_encoding = Encoding::Utf8;
        // A damaged UTF-8 file still yields text: its bytes are taken as
        // Windows-1252, which maps every byte to some character.
        text = isValidUtf8(bytes) ? std::string(bytes) : cp1252ToUtf8(bytes);
    } else if (holdsMultiByteUtf8(bytes)) {
        // Saved by an editor as UTF-8 without the mark. Windows-1252 text
        // with umlauts is practically never valid UTF-8 (an "ü" would have
        // to be followed by exactly the right continuation bytes).
        ini.m_encoding = Encoding::Utf8;
        text = std::string(bytes);
    } else {
        text = cp1252ToUtf8(bytes);
    }

    std::size_t pos = 0;
    while (pos < text.size()) {
        // A last line without LF is still taken. A final LF adds no empty line because the loop
        // stops when pos reaches the size.
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ini.m_lines.emplace_back(line);
        pos = end + 1;
    }

    for (const std::string& raw : ini.m_lines) {
        const std::string_view line = trimBlanks(raw);
        if (!line.empty() && line.front() == '[') {
            // The last "]" closes the name, so "[a]b]" names "a]b", and blanks inside the brackets
            // stay part of the name. A "[" line without "]" is treated like any other line.
            const std::size_t close = line.rfind(']');
            if (close != std::string_view::npos) {
                ini.m_sections.push_back(Section{std::string(line.substr(1, close - 1)), {}});
                continue;
            }
        }
        const std::size_t eq = line.find('=');
        // Settings before the first section are dropped.
        if (eq == std::string_view::npos || ini.m_sections.empty())
            continue;
        // Duplicate keys are all stored in order; find returns the first.
        ini.m_sections.back().entries.push_back(
            Entry{std::string(trimBlanks(line.substr(0, eq))), std::string(trimBlanks(line.substr(eq + 1)))});
    }
    return ini;
}

Result<IniFile> IniFile::load(const std::string& path)
{
    auto bytes = readWholeFile(path);
    if (!bytes)
        return bytes.error();
    return parse(*bytes);
}

const IniFile::Section* IniFile::findSection(std::string_view name) const
{
    // The first section with a matching name wins, so entries of a repeated section are never
    // found.
    for (const Section& s : m_sections)
        if (equalsIgnoreCaseCp1252(s.name, name))
            return &s;
    return nullptr;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const
{
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    for (const Entry& e : s->entries)
        if (equalsIgnoreCaseCp1252(e.key, key))
            return e.value;
    return std::nullopt;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const
{
    auto v = find(section, key);
    return v ? std::move(*v) : std::string(def);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const
{
    const auto v = find(section, key);
    if (!v)
        return def;
    // A present but malformed value such as "ja" also gives def.
    return parseSettingInteger(*v).value_or(def);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const
{
    // The default is passed as -1 or 0 so that the missing and malformed cases return def. Any
    // other non-zero integer, such as "2", counts as on.
    return readInteger(section, key, def ? -1 : 0) != 0;
}

}  // namespace tessaro
