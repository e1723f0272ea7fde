#include "store/store_names.h"

#include <cstdio>
#include <random>

#include "system/file_system.h"
#include "system/text_codec.h"

namespace tessaro {
namespace {

std::uint64_t hashOf(std::string_view s)
{
    // FNV-1a, 64 bits: the same on every host and compiler.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

char32_t upper(char32_t c)
{
    if (c >= U'a' && c <= U'z')
        return c - 0x20;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A: pairs, upper case first, but for a stretch
        // (0x139-0x148, 0x179-0x17E) where the pairs start one later.
        const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return (c % 2 == (shifted ? 0u : 1u)) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return c - 0x20;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    return c;
}

}  // namespace

std::string FoldCase(std::string_view name)
{
    std::u32string wide;
    wide.reserve(name.size());
    // UTF-8 by hand: the names come from the host's listing and need not be
    // valid; a byte that starts no character stays as it is.
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > name.size()) {
            wide.push_back(0xDC00 + b);  // kept apart from real characters
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
        wide.push_back(upper(c));
        i += static_cast<std::size_t>(len);
    }
    std::string out;
    out.reserve(name.size());
    for (char32_t c : wide) {
        if (c >= 0xDC00 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<StoreTraits> ProbeStore(const std::string& dir)
{
    std::string folder = dir;
    for (int up = 0; up < 64 && fileSystem().kind(folder) != FileKind::Directory; ++up) {
        const std::string parent = parentPath(folder);
        if (parent.empty() || parent == folder)
            return std::nullopt;
        folder = parent;
    }
    // Named like a leftover of a write, so that every reader skips it
    // should the program end before it is removed.
    char name[40];
    std::snprintf(name, sizeof name, "tessaro-probe-%08x", static_cast<unsigned>(std::random_device{}()));
    std::string probeName = name + std::string(AtomicFile::kTempSuffix);
    const std::string probe = joinPath(folder, probeName);
    // Made at most 0600 (no chmod, which some drivers refuse): a file
    // system that keeps modes shows no more than that.
    auto out = fileSystem().createNewFile(probe, CreateMode::atMost(0600));
    if (!out)
        return std::nullopt;
    (void)(*out)->close();
    out->reset();
    StoreTraits traits;
    traits.namesIgnoreCase = fileSystem().kind(joinPath(folder, FoldCase(probeName))) == FileKind::File;
    if (const auto bits = fileSystem().permissionBits(probe))
        traits.keepsModes = (*bits & ~0600u) == 0;
    (void)fileSystem().removeFile(probe);
    return traits;
}

bool StoreNames::claim(std::string_view storeName, std::string_view source, bool ignoreCase)
{
    const std::uint64_t exact = hashOf(storeName);
    const std::uint64_t key = ignoreCase ? hashOf(FoldCase(storeName)) : exact;
    const std::uint64_t who = hashOf(source);
    const auto [from, to] = m_names.equal_range(key);
    for (auto it = from; it != to; ++it) {
        if (!ignoreCase && it->second.exact != exact)
            continue;
        return it->second.source == who;
    }
    m_names.emplace(key, Holder{exact, who});
    return true;
}

}  // namespace tessaro
