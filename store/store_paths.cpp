/*
 * Maps source paths to store folder names and back. EncodeSourcePath turns a drive colon, a
 * leading "\\\\" or a leading "/" into "$" marks, and decodeStem reverses that by finding the mark
 * in a store path and then limiting the result to 1000 code points. Version files are named base +
 * "." + five characters + ".bkz"; VersionName builds those names and ParseVersionName splits them.
 * EncodeSpaces and DecodeSpaces trade blanks for "¯" and back. Lengths are counted in UTF-8 code
 * points, not bytes, by the two counting helpers.
 */
#include "store/store_paths.h"

#include <cstdio>

#include "system/file_system.h"

namespace tessaro {
namespace {

constexpr std::string_view kMacron = "\xC2\xAF";  // "¯"
constexpr std::string_view kSection = "\xC2\xA7";  // "§"
constexpr std::size_t kMaxDecodedChars = 1000;

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte length of the first n code points (all of it when shorter).
std::size_t bytesOfFirstChars(std::string_view s, std::size_t n)
{
    // Each step passes one lead byte and its continuation bytes, so "é" (two bytes) counts once;
    // an n of 0 gives 0.
    std::size_t i = 0;
    while (i < s.size() && n > 0) {
        ++i;
        while (i < s.size() && isContinuation(s[i]))
            ++i;
        --n;
    }
    return i;
}

// Byte position where the last n code points begin, npos when s has fewer.
std::size_t startOfLastChars(std::string_view s, std::size_t n)
{
    // Walks back from the end over continuation bytes to each lead byte; an n of 0 gives s.size().
    std::size_t i = s.size();
    while (n > 0) {
        if (i == 0)
            return std::string_view::npos;
        --i;
        while (i > 0 && isContinuation(s[i]))
            --i;
        --n;
    }
    return i;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The first component that is exactly "$" between '/' separators.
std::size_t posixMarker(std::string_view s)
{
    // A "$" inside a component, such as "C$" or a "$$" pair, does not match, so drive and network
    // forms fall through to the later cases.
    for (std::size_t i = s.find('$'); i != std::string_view::npos; i = s.find('$', i + 1)) {
        const bool startsComponent = i == 0 || s[i - 1] == '/';
        const bool endsComponent = i + 1 == s.size() || s[i + 1] == '/';
        if (startsComponent && endsComponent)
            return i;
    }
    return std::string_view::npos;
}

// Steps shared by the file and the folder form.
std::string decodeStem(std::string_view s, bool* cut = nullptr)
{
    std::string r;
    if (const std::size_t p = posixMarker(s); p != std::string_view::npos) {
        // "x/$/home/a" gives "/home/a" because the "$/" is skipped; a "$" at the very end gives
        // just "/".
        r = "/";
        if (p + 2 <= s.size())
            r.append(s.substr(p + 2));
    } else if (const std::size_t nn = s.find("$$"); nn != std::string_view::npos) {
        // "x/$$srv\\share" gives "\\\\srv\\share".
        r = "\\\\";
        r.append(s.substr(nn + 2));
    } else if (const std::size_t d = s.find('$'); d != std::string_view::npos) {
        // From the drive letter on; a "$" at the very start has none.
        const std::size_t from = d == 0 ? 0 : d - 1;
        r = std::string(s.substr(from));
        // The byte after the drive letter was the "$", so "C$\\Users" becomes "C:\\Users".
        r[d - from] = ':';
    } else {
        return {};
    }

    // With a "§" in the decoded text, the "§" itself is dropped, the text before it is kept whole,
    // and the 1000-code-point limit applies only to what follows it; `cut` reports whether the
    // limit removed anything.
    const std::size_t sec = r.find(kSection);
    if (sec == std::string::npos) {
        const std::size_t keep = bytesOfFirstChars(r, kMaxDecodedChars);
        if (cut)
            *cut = keep < r.size();
        r.resize(keep);
    } else {
        std::string_view after = std::string_view(r).substr(sec + kSection.size());
        const std::size_t keep = bytesOfFirstChars(after, kMaxDecodedChars);
        if (cut)
            *cut = keep < after.size();
        after = after.substr(0, keep);
        r = r.substr(0, sec) + std::string(after);
    }
    return r;
}

}  // namespace

std::string EncodeSourcePath(std::string_view path)
{
    // "C:\\data" becomes "C$\\data", "\\\\srv\\x" becomes "$$srv\\x" and "/home" becomes "$/home";
    // any other path is returned as it is.
    if (path.size() >= 2 && path[1] == ':') {
        std::string r(path);
        r[1] = '$';
        return r;
    }
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
        return "$$" + std::string(path.substr(2));
    if (!path.empty() && path[0] == '/')
        return "$" + std::string(path);
    return std::string(path);
}

std::string EncodeSpaces(std::string_view path)
{
    return replaceAll(path, " ", kMacron);
}

std::string StoreFolderFor(std::string_view storeRoot, std::string_view sourcePath)
{
    return joinPath(storeRoot, EncodeSourcePath(sourcePath));
}

std::vector<std::string> StoreRoots(std::string_view storeRoot)
{
    std::vector<std::string> roots{std::string(storeRoot)};
    // Only a root that holds a blank yields a second entry, so a caller walks one tree or two.
    std::string versioned = EncodeSpaces(storeRoot);
    if (versioned != roots.front())
        roots.push_back(std::move(versioned));
    return roots;
}

std::string VersionName(std::string_view base, int number)
{
    char digits[16];
    // Number 12 gives ".00012.bkz", ten characters, which is what DecodeStorePath strips.
    std::snprintf(digits, sizeof digits, ".%05d.bkz", number);
    return std::string(base) + digits;
}

std::optional<ParsedVersionName> ParseVersionName(std::string_view name)
{
    constexpr std::string_view kExt = ".bkz";
    if (name.size() < kExt.size() || name.substr(name.size() - kExt.size()) != kExt)
        return std::nullopt;
    const std::string_view rest = name.substr(0, name.size() - kExt.size());
    // The number is the last five code points, not bytes, so a name ending in five non-ASCII
    // characters still parses, with numeric false.
    const std::size_t numberAt = startOfLastChars(rest, 5);
    if (numberAt == std::string_view::npos || numberAt == 0 || rest[numberAt - 1] != '.')
        return std::nullopt;

    ParsedVersionName v;
    v.base = rest.substr(0, numberAt - 1);
    const std::string_view digits = rest.substr(numberAt);
    // A non-digit or a multi-byte character makes the name count as number 1: "a.txt.0001x.bkz"
    // gives base "a.txt", number 1, numeric false.
    v.numeric = digits.size() == 5;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            v.numeric = false;
            break;
        }
        n = n * 10 + (c - '0');
    }
    v.number = v.numeric ? n : 1;
    return v;
}

std::string DecodeStorePath(std::string_view storePath)
{
    std::string r = decodeStem(storePath);
    constexpr std::string_view kExt = ".bkz";
    if (r.size() >= kExt.size() && std::string_view(r).substr(r.size() - kExt.size()) == kExt) {
        // "C$\\a.txt.00003.bkz" decodes to "C:\\a.txt"; a decoded text shorter than ten code
        // points becomes empty.
        const std::size_t cut = startOfLastChars(r, 10);
        r.resize(cut == std::string::npos ? 0 : cut);
    }
    return r;
}

std::string DecodeStoreDir(std::string_view storeDir)
{
    return decodeStem(storeDir);
}

bool DecodeCutsPath(std::string_view storePath)
{
    // Runs the same decoding only for its truncation flag and discards the text.
    bool cut = false;
    (void)decodeStem(storePath, &cut);
    return cut;
}

std::string DecodeSpaces(std::string_view text)
{
    return replaceAll(text, kMacron, " ");
}

}  // namespace tessaro
