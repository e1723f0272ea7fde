// TShortcutLink: what is the same on every host.

#include <string_view>

#include "system/shortcut_link.h"
#include "system/text_codec.h"

namespace tessaro {

TShowCmd TShortcutLink::ShowCmd() const
{
    switch (fShowCmd) {
    case kSwShowMaximized:
        return TShowCmd::scShowMaximized;
    case kSwShowMinimized:
        return TShowCmd::scShowMinimized;
    default:
        return TShowCmd::scShowNormal;
    }
}

void TShortcutLink::setShowCmd(TShowCmd cmd)
{
    switch (cmd) {
    case TShowCmd::scShowMaximized:
        fShowCmd = kSwShowMaximized;
        break;
    case TShowCmd::scShowMinimized:
        fShowCmd = kSwShowMinimized;
        break;
    case TShowCmd::scShowNormal:
        fShowCmd = kSwShowNormal;
        break;
    }
}

namespace {

// Upper case of a Windows-1252 character.
unsigned char upperCp1252(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A:  // š
        return 0x8A;
    case 0x9C:  // œ
        return 0x8C;
    case 0x9E:  // ž
        return 0x8E;
    case 0xFF:  // ÿ
        return 0x9F;
    default:
        return c;
    }
}

// Length of the UTF-8 sequence that starts with `lead`.
std::size_t utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

}  // namespace

void TShortcutLink::setHotKey(const std::string& key)
{
    if (key.empty()) {
        fHotKey = 0;
        return;
    }
    const std::string first = key.substr(0, utf8Length(static_cast<unsigned char>(key[0])));
    const auto cp = utf8ToCp1252(first);
    // A character Windows-1252 cannot hold gives no hot key.
    fHotKey = (cp && cp->size() == 1) ? upperCp1252(static_cast<unsigned char>((*cp)[0])) : 0;
}

std::string TShortcutLink::HotKey() const
{
    const unsigned code = fHotKey == 0 ? 32 : (fHotKey & 0xFF);
    return cp1252ToUtf8(std::string(1, static_cast<char>(code)));
}

namespace {

// Characters that make freedesktop's desktop-entry Exec rules want the
// word in double quotes.
bool isReserved(char c)
{
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// One word of an Exec line; false when it holds a control character.
bool appendExecWord(std::string& line, const std::string& word)
{
    bool quote = word.empty();
    for (char c : word) {
        if (isControl(c))
            return false;
        quote = quote || isReserved(c);
    }
    if (!line.empty())
        line += ' ';
    if (quote)
        line += '"';
    for (char c : word) {
        if (c == '%') {
            line += "%%";  // "%" starts a field code in any word
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            line += '\\';
        line += c;
    }
    if (quote)
        line += '"';
    return true;
}

}  // namespace

std::string TShortcutLink::desktopExecLine(const std::string& program, const std::vector<std::string>& args)
{
    std::string line;
    if (!appendExecWord(line, program))
        return {};
    for (const auto& a : args) {
        if (!appendExecWord(line, a))
            return {};
    }
    return line;
}

}  // namespace tessaro
