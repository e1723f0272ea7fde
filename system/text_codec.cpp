/*
 * Converts between UTF-8, Windows-1252 and UTF-16, and compares or trims text. decodeUtf8 is the
 * single UTF-8 reader: validation, conversion to Windows-1252 or UTF-16 and the Windows-1252
 * comparison all step through text with it and differ only in what they do with its -1. appendUtf8
 * is the single writer, fed with Windows-1252 bytes or UTF-16 code points. The 32-entry table
 * serves both directions between the bytes 0x80..0x9F and their code points; nothing else is
 * shared.
 */
#include "system/text_codec.h"

#include <array>
#include <cstdint>

namespace tessaro {
namespace {

// Code points of the bytes 0x80..0x9F in Windows-1252.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Callers pass only code points up to 0x10FFFF. Example: 0xE9 is below 0x800, so it becomes 0xC0|3
// = 0xC3 and then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one code point at pos; advances pos. Returns -1 on an invalid
// sequence (pos then moves past one byte).
long decodeUtf8(std::string_view s, std::size_t& pos)
{
    // pos must be below s.size(); every caller loops while it is.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // A continuation byte (0x80..0xBF) or 0xF8..0xFF as the lead byte falls to the final else.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return -1;
    }
    if (pos + len > s.size()) {
        ++pos;
        return -1;
    }
    // Example: C3 28 fails here, since 0x28 is no continuation byte. pos moves by one, so 0x28 is
    // read next as a character of its own.
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects longer forms of shorter code points (C0 80 gives 0), values above the Unicode range,
    // and surrogates, which UTF-8 must not carry (ED A0 80 gives 0xD800).
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return -1;
    }
    pos += len;
    return static_cast<long>(cp);
}

}  // namespace

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0xA0 on equal their code point, so 0xE4 goes out as C3 A4.
        if (b < 0x80)
            out.push_back(c);
        else if (b < 0xA0)
            appendUtf8(out, kHigh[b - 0x80]);
        else
            appendUtf8(out, b);
    }
    return out;
}

std::optional<std::string> utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const long cp = decodeUtf8(utf8, pos);
        if (cp < 0)
            return std::nullopt;
        // Code points up to 0x7F and from 0xA0 to 0xFF are their own byte. All others are looked
        // up in the table, and one with no entry makes the whole result nullopt.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < kHigh.size(); ++i) {
            if (kHigh[i] == cp) {
                out.push_back(static_cast<char>(0x80 + i));
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return out;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size())
        if (decodeUtf8(text, pos) < 0)
            return false;
    return true;
}

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // The size is an upper bound: each input byte gives at most one code unit, and a 4-byte
    // sequence gives two.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        long cp = decodeUtf8(utf8, pos);
        if (cp < 0)
            cp = 0xFFFD;
        // Example: 0x1F600 less 0x10000 is 0xF600, which splits into 0xD800+0x3D and 0xDC00+0x200.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // Only a high surrogate directly followed by a low one joins into one code point: D83D
        // DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

namespace {

// The upper-case partner of a Windows-1252 letter; every other code point
// stays. ß and ÿ's Latin-1 neighbours without a partner in the code page are
// left alone.
long upperCp1252Letter(long cp)
{
    if (cp >= 'a' && cp <= 'z')
        return cp - 'a' + 'A';
    // 0xF7 is skipped; the rest of 0xE0..0xFE pairs with the code point 0x20 below, as 0xE4 does
    // with 0xC4.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
        return cp - 0x20;
    switch (cp) {
    case 0x0161: return 0x0160;  // š
    case 0x0153: return 0x0152;  // œ
    case 0x017E: return 0x017D;  // ž
    case 0x00FF: return 0x0178;  // ÿ
    default: return cp;
    }
}

}  // namespace

bool equalsIgnoreCaseCp1252(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::size_t ai = i, bj = j;
        const long x = decodeUtf8(a, i);
        const long y = decodeUtf8(b, j);
        // When either side is invalid here, both must have the same byte and move the same
        // distance. An equal byte would have decoded equally, so both sides are invalid and each
        // moves one byte.
        if (x < 0 || y < 0) {
            if (a[ai] != b[bj] || i - ai != j - bj)
                return false;
            continue;
        }
        if (upperCp1252Letter(x) != upperCp1252Letter(y))
            return false;
    }
    // Texts of different lengths in characters stop with one side left over and compare unequal.
    return i == a.size() && j == b.size();
}

std::string_view trimBlanks(std::string_view text)
{
    // INI values lose every blank and control character (<= ' ') at both ends.
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    // The view points into text, which must outlive it; text of blanks only gives an empty view.
    return text.substr(b, e - b);
}

}  // namespace tessaro
