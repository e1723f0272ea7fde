/*
 * Counts the files, and optionally their bytes, under the backup-list entries on a thread that the
 * constructor starts. run takes the entries in order. countEntry drops unusable entries, counts a
 * plain file itself and hands a folder to countTree, which recurses into subfolders that are not
 * links. The totals sit in relaxed atomics that other threads may read at any time.
 */
#include "store/tree_counter.h"

#include "store/versioned_copy.h"
#include "system/file_system.h"

namespace tessaro {

namespace {

#ifdef _WIN32
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The same path, or one below it.
bool isSameOrBelow(const std::string& path, const std::string& root)
{
    if (root.empty() || path.size() < root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    // The prefix must end at a separator: with root "/a/b", "/a/bc" is rejected while "/a/b" and
    // "/a/b/c" pass, and root "/" passes "/x" because the root itself ends in one.
    return path.size() == root.size() || isSeparator(root.back()) || isSeparator(path[root.size()]);
}

std::string resolved(const std::string& path)
{
    if (auto real = fileSystem().canonicalPath(path))
        return *real;
    return path;
}

}  // namespace

TreeCounter::TreeCounter(std::vector<std::string> entries, std::vector<std::string> exclusions, std::string storeRoot,
                         bool sizes)
    : m_entries(std::move(entries)), m_exclusions(std::move(exclusions)), m_sizes(sizes)
{
    // Resolved once so it can be compared with the resolved entry paths; an empty root stays empty
    // and then matches nothing.
    m_storeRoot = storeRoot.empty() ? std::string() : resolved(storeRoot);
    m_thread = std::thread([this] { run(); });
}

TreeCounter::~TreeCounter()
{
    // The thread reads the members through this, so it must be joined before they are destroyed.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TreeCounter::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TreeCounter::run()
{
    for (const std::string& entry : m_entries) {
        if (m_stop)
            return;
        countEntry(entry);
    }
    // The release pairs with the acquire in done(), so a reader that sees true also sees the final
    // totals.
    m_done.store(true, std::memory_order_release);
}

void TreeCounter::countEntry(const std::string& entry)
{
    const EntryMode m = ParseEntry(entry);
    if (!isAbsoluteHostPath(m.path) || hasDotComponent(m.path, kWindowsHost))
        return;
    const std::string real = resolved(m.path);
    if (isSameOrBelow(real, m_storeRoot))
        return;
    switch (fileSystem().kind(m.path)) {
    case FileKind::Directory:
        // Passing the resolved path along lets countTree build each subfolder's real path by
        // joining names, which holds because linked subfolders are not entered.
        countTree(m.path, real);
        break;
    case FileKind::File:
        if (!IsExcluded(m.path, m_exclusions)) {
            if (!m_sizes) {
                m_files.fetch_add(1, std::memory_order_relaxed);
            } else if (auto size = fileSystem().fileSize(m.path)) {
                m_bytes.fetch_add(*size, std::memory_order_relaxed);
                m_files.fetch_add(1, std::memory_order_relaxed);
            }
        }
        break;
    case FileKind::Missing:
    case FileKind::Other:
        break;
    }
}

void TreeCounter::countTree(const std::string& folder, const std::string& realFolder)
{
    if (m_stop || IsExcluded(folder, m_exclusions) || realFolder == m_storeRoot
        || !fileSystem().pseudoFileSystem(folder).empty())
        return;
    auto listing = m_sizes ? fileSystem().listSizes(folder) : fileSystem().listDir(folder, false);
    if (!listing)
        return;
    // Summed locally and added once per folder, so the atomics change per folder rather than per
    // file.
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<const DirEntry*> folders;
    for (const DirEntry& e : *listing) {
        if (e.kind == FileKind::File) {
            if (!IsExcluded(joinPath(folder, e.name), m_exclusions)) {
                ++files;
                bytes += e.size;
            }
        } else if (e.kind == FileKind::Directory && !e.isSymlink) {
            folders.push_back(&e);
        }
    }
    m_files.fetch_add(files, std::memory_order_relaxed);
    m_bytes.fetch_add(bytes, std::memory_order_relaxed);
    for (const DirEntry* e : folders)
        countTree(joinPath(folder, e->name), joinPath(realFolder, e->name));
}

}  // namespace tessaro
