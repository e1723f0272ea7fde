#include "store/store_kinds.h"

#include <algorithm>

#include "store/store_paths.h"

namespace tessaro {
namespace {

bool isWindowsForm(std::string_view p)
{
    return (p.size() >= 2 && p[1] == ':') || (p.size() >= 2 && p[0] == '\\' && p[1] == '\\');
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One separator ("/") between components, none at the end; Windows-form
// paths also take "\\" as a separator and fold ASCII case. The two leading
// backslashes of a network path stay two.
std::string comparable(std::string_view path, bool windows)
{
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    if (windows && path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        out = "//";
        i = 2;
    }
    const std::size_t keep = out.size();
    for (; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/' || (windows && c == '\\')) {
            if (out.size() == keep || out.back() != '/')
                out.push_back('/');
            continue;
        }
        out.push_back(windows ? lowerAscii(c) : c);
    }
    while (out.size() > std::max<std::size_t>(keep, 1) && out.back() == '/')
        out.pop_back();
    return out;
}

bool isAtOrBelow(const std::string& path, const std::string& folder)
{
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

}  // namespace

StoreFileKinds::StoreFileKinds(const std::vector<std::string>& entries)
{
    for (std::string_view text : entries) {
        // The marks as the writer reads them: "*" first, then ":".
        bool newestOnly = false;
        if (!text.empty() && text.front() == '*') {
            newestOnly = true;
            text.remove_prefix(1);
        }
        if (text.empty() || text.front() != ':')
            continue;  // versioned modes write ".bkz" names only
        text.remove_prefix(1);
        if (text.empty())
            continue;
        // The store names as the writer forms them, decoded as a reader
        // decodes the store file, so both sides meet in one form.
        const std::string source = DecodeStoreDir(EncodeSourcePath(text));
        if (source.empty())
            continue;
        const bool windows = isWindowsForm(source);
        m_entries.push_back({comparable(source, windows), windows, newestOnly});
    }
}

bool StoreFileKinds::holdsVersionBody(std::string_view storeFile) const
{
    if (m_entries.empty())
        return false;
    const std::string decoded = DecodeStoreDir(storeFile);
    if (decoded.empty())
        return false;
    const bool windows = isWindowsForm(decoded);
    const std::string path = comparable(decoded, windows);
    for (const Entry& e : m_entries)
        if (e.windows == windows && isAtOrBelow(path, e.source))
            return e.compressed;
    return false;
}

}  // namespace tessaro
