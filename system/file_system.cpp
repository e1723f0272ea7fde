/*
 * Provides the common layer over file access. fileSystem() returns the instance a ScopedFileSystem
 * installed, or else the real one, and FileSystem's non-pure members give defaults built from its
 * other operations. Pure path helpers join, split and test paths by the host's separator rules.
 * AtomicFile writes into an exclusively created temporary beside the target and renames it over
 * the target only on commit, with optional sync and a date check. setModTimeChecked and
 * readWholeFile work through fileSystem().
 */
#include "system/file_system.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>

namespace tessaro {
namespace {
FileSystem* g_current = nullptr;
}

FileSystem& fileSystem()
{
    // g_current is a plain pointer with no locking; null means the real file system.
    return g_current ? *g_current : realFileSystem();
}

std::vector<LocalDateTime> FileSystem::modTimesIn(const std::string& dir, const std::vector<std::string>& names)
{
    std::vector<LocalDateTime> out;
    out.reserve(names.size());
    for (const auto& n : names) {
        auto t = modTime(joinPath(dir, n));
        // An unreadable date becomes the zero LocalDateTime, so the result has one entry per name,
        // in the same order.
        out.push_back(t ? *t : LocalDateTime{});
    }
    return out;
}

Result<std::unique_ptr<OutputFile>> FileSystem::createNewFile(const std::string& path, CreateMode mode)
{
    // A name taken by a symbolic link also counts as existing, whatever kind reports for it.
    if (kind(path) != FileKind::Missing || isSymlink(path))
        return Error{ErrorCode::Exists, "Datei ist bereits vorhanden", path};
    return createFile(path, mode);
}

Status FileSystem::setTimes(const std::string& path, const FileTimes& times)
{
    // This default applies only the modification date and ignores the other times.
    return setModTime(path, times.modification);
}

Status FileSystem::syncFiles(const std::vector<std::string>& paths)
{
    (void)paths;
    // This default syncs nothing and reports success.
    return {};
}

Status FileSystem::syncFolderEntries(const std::vector<std::string>& paths)
{
    (void)paths;
    return {};
}

Status FileSystem::syncFilesAndEntries(const std::vector<std::string>& files, const std::vector<std::string>& entries)
{
    // Files are synced before folder entries, and a file failure returns before the entries are
    // touched.
    if (!files.empty())
        if (auto s = syncFiles(files); !s)
            return s;
    if (!entries.empty())
        return syncFolderEntries(entries);
    return {};
}

std::optional<std::uint32_t> FileSystem::permissionBits(const std::string& path)
{
    (void)path;
    return std::nullopt;
}

Status FileSystem::setPermissionBits(const std::string& path, std::uint32_t bits)
{
    (void)path, (void)bits;
    return {};
}

Status FileSystem::createDir(const std::string& path, std::uint32_t bits)
{
    (void)bits;
    return createDirs(path);
}

bool FileSystem::isSymlink(const std::string& path)
{
    (void)path;
    return false;
}

Result<std::string> FileSystem::canonicalPath(const std::string& path)
{
    // Unlike absolutePath, a missing path is an error here; an existing path is only made
    // absolute.
    if (kind(path) == FileKind::Missing)
        return Error{ErrorCode::NotFound, "Pfad nicht gefunden", path};
    return absolutePath(path);
}

std::string FileSystem::pseudoFileSystem(const std::string& dir)
{
    (void)dir;
    return {};
}

ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : m_previous(g_current)
{
    g_current = &fs;
}

ScopedFileSystem::~ScopedFileSystem()
{
    g_current = m_previous;
}

static bool isSep(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::string joinPath(std::string_view a, std::string_view b)
{
    // For example, ("a", "/b") and ("a/", "b") both give "a/b", and an empty a returns b
    // unchanged, even when b is absolute.
    if (a.empty())
        return std::string(b);
    std::string r(a);
    if (!isSep(r.back()))
        r.push_back(kPathSep);
    while (!b.empty() && isSep(b.front()))
        b.remove_prefix(1);
    r.append(b);
    return r;
}

std::string parentPath(std::string_view path)
{
    // A separator at index 0 keeps the root, so "/x" gives "/", while a path without any separator
    // gives an empty string.
    for (std::size_t i = path.size(); i-- > 0;)
        if (isSep(path[i]))
            return std::string(path.substr(0, i == 0 ? 1 : i));
    return {};
}

std::string fileNamePart(std::string_view path)
{
    for (std::size_t i = path.size(); i-- > 0;)
        if (isSep(path[i]))
            return std::string(path.substr(i + 1));
    return std::string(path);
}

#ifndef _WIN32
// On Windows both live in file_system_win.cpp: the C++ library there (GCC
// 12) reads a narrow string in the ANSI code page and takes
// \\server\share\x for \server\share\x on the current drive.
std::string absolutePath(std::string_view path)
{
    std::error_code ec;
    const std::filesystem::path p(std::u8string(path.begin(), path.end()));
    // The bytes are read as UTF-8. An already absolute path is returned exactly as given, and a
    // failing absolute() also returns the input.
    if (p.is_absolute())
        return std::string(path);
    auto abs = std::filesystem::absolute(p, ec);
    if (ec)
        return std::string(path);
    const auto u8 = abs.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string normalPath(std::string_view path)
{
    const std::string abs = absolutePath(path);
    const std::u8string normal = std::filesystem::path(std::u8string(abs.begin(), abs.end())).lexically_normal().u8string();
    std::string p(normal.begin(), normal.end());
    // Trailing separators are removed except for a lone root, so "/a/b/" gives "/a/b" and "/"
    // stays.
    while (p.size() > 1 && isSep(p.back()))
        p.pop_back();
    return p;
}
#endif

bool isAbsoluteHostPath(std::string_view path)
{
#ifdef _WIN32
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    // The drive form needs a letter, a colon and a separator ("C:\x"); otherwise only two
    // separators followed by a non-separator count, so "C:x" and "\x" are relative.
    if (path.size() >= 3 && path[1] == ':' && sep(path[2])) {
        const char d = path[0];
        return (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
    }
    return path.size() >= 3 && sep(path[0]) && sep(path[1]) && !sep(path[2]);
#else
    return !path.empty() && path[0] == '/';
#endif
}

bool hasDotComponent(std::string_view path, bool windowsRules)
{
    const auto dotted = [windowsRules](std::string_view c) {
        if (c.empty())
            return false;
        // Under Windows rules any component made only of dots and blanks ("...", ". ") counts;
        // otherwise only "." and ".." count.
        if (windowsRules)
            return c.find_first_not_of(". ") == std::string_view::npos;
        return c == "." || c == "..";
    };
    std::size_t start = 0;
    // i == path.size() closes the last component, so "a/.." is caught as well as "../a", while
    // empty components from "//" never count.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || (windowsRules && path[i] == '\\')) {
            if (dotted(path.substr(start, i - start)))
                return true;
            start = i + 1;
        }
    }
    return false;
}

// ---- AtomicFile ----

std::string AtomicFile::tempNameFor(const std::string& target)
{
    return target + std::string(kTempSuffix);
}

bool AtomicFile::isTempName(std::string_view name)
{
    // The name must be longer than the suffix, so the bare suffix alone is not a temporary name.
    return name.size() > kTempSuffix.size() && name.substr(name.size() - kTempSuffix.size()) == kTempSuffix;
}

AtomicFile::AtomicFile(std::string target, std::string temp, std::unique_ptr<OutputFile> out)
    : m_target(std::move(target)), m_temp(std::move(temp)), m_out(std::move(out))
{
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : m_target(std::move(o.m_target)), m_temp(std::move(o.m_temp)), m_out(std::move(o.m_out))
{
    // A moved-from string has no guaranteed content, so the name is cleared to keep the source's
    // discard() from deleting the file now owned here.
    o.m_temp.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept
{
    if (this != &o) {
        // This object's own pending temporary is discarded before it takes over the other one.
        discard();
        m_target = std::move(o.m_target);
        m_temp = std::move(o.m_temp);
        m_out = std::move(o.m_out);
        o.m_temp.clear();
    }
    return *this;
}

AtomicFile::~AtomicFile()
{
    discard();
}

Result<AtomicFile> AtomicFile::create(const std::string& target, CreateMode mode)
{
    // Created exclusively: a temporary file is never shared with another
    // writer (on a file system that ignores case "A.txt" and "a.txt" meet
    // here). A name that is taken (that writer, or a leftover of a killed
    // run) gives way to a name of its own with the same suffix.
    std::string temp = tempNameFor(target);
    auto out = fileSystem().createNewFile(temp, mode);
    static std::atomic<std::uint64_t> counter{0};
    // Only an Exists failure retries, with up to 100 further names; any other error is returned as
    // is.
    for (int attempt = 0; !out && out.error().code == ErrorCode::Exists && attempt < 100; ++attempt) {
        // A process-wide counter plus a random part makes a clash with another writer unlikely;
        // the mask keeps 48 bits, printed as 12 hex digits.
        const std::uint64_t n = counter.fetch_add(1) + static_cast<std::uint64_t>(std::random_device{}()) * 1000003u;
        char unique[24];
        std::snprintf(unique, sizeof unique, ".%012llx", static_cast<unsigned long long>(n & 0xffffffffffffull));
        temp = target + unique + std::string(kTempSuffix);
        out = fileSystem().createNewFile(temp, mode);
    }
    if (!out)
        return out.error();
    return AtomicFile(target, std::move(temp), std::move(*out));
}

Status AtomicFile::write(const void* buf, std::size_t n)
{
    if (!m_out)
        return Error{ErrorCode::Io, "Datei ist bereits geschlossen", m_temp};
    return m_out->write(buf, n);
}

void AtomicFile::startWriteback()
{
    if (m_out)
        m_out->startWriteback();
}

Status AtomicFile::commit(bool durable)
{
    return commit(durable, LocalDateTime{});
}

Status AtomicFile::commit(bool durable, const LocalDateTime& modTime, DateFault onDateFault)
{
    if (!m_out)
        return Error{ErrorCode::Io, "Datei ist bereits geschlossen", m_temp};
    if (durable) {
        // Syncs before closing; any failure discards the temporary, so the target is never
        // touched.
        if (auto s = m_out->sync(); !s) {
            discard();
            return s;
        }
    }
    auto closed = m_out->close();
    // m_out is dropped even when close failed, so discard() does not close it a second time.
    m_out.reset();
    if (!closed) {
        discard();
        return closed;
    }
    Status dated;
    // A zero modTime means no date is set, and dated then stays a success.
    if (!modTime.isZero()) {
        dated = setModTimeChecked(m_temp, modTime);
        // Unless onDateFault is Discard, a DateNotKept error is tolerated: the file is still
        // committed and the error is returned afterwards. Any other date error discards the
        // temporary.
        if (!dated && (onDateFault == DateFault::Discard || dated.error().code != ErrorCode::DateNotKept)) {
            discard();
            return dated;
        }
    }
    if (auto s = fileSystem().rename(m_temp, m_target); !s) {
        discard();
        return s;
    }
    // The temporary name now is the target, so discard() must no longer remove it.
    m_temp.clear();
    // Only now may the caller report the file as saved: after a power cut
    // the folder would otherwise still hold the old name.
    if (durable)
        if (auto s = fileSystem().syncFolderEntries({m_target}); !s)
            return s;
    // The tolerated date error is reported against the target, since the temporary name no longer
    // exists.
    if (!dated)
        return Error{dated.error().code, dated.error().message, m_target};
    return {};
}

Result<std::string> AtomicFile::closeForLaterCommit(const LocalDateTime& modTime)
{
    if (!m_out)
        return Error{ErrorCode::Io, "Datei ist bereits geschlossen", m_temp};
    auto closed = m_out->close();
    m_out.reset();
    if (!closed) {
        discard();
        return closed.error();
    }
    if (!modTime.isZero()) {
        if (auto s = setModTimeChecked(m_temp, modTime); !s) {
            discard();
            return s.error();
        }
    }
    // The closed temporary passes to the caller; with m_temp cleared, the destructor leaves it in
    // place for a later rename.
    std::string temp = std::move(m_temp);
    m_temp.clear();
    return temp;
}

void AtomicFile::discard()
{
    if (m_out) {
        (void)m_out->close();
        m_out.reset();
    }
    if (!m_temp.empty()) {
        (void)fileSystem().removeFile(m_temp);
        m_temp.clear();
    }
}

Status setModTimeChecked(const std::string& path, const LocalDateTime& t)
{
    // Setting and checking both use two-second resolution, so 10:00:07 is set as 10:00:06, and a
    // file system that keeps DOS dates still passes.
    const LocalDateTime wanted = t.toDosResolution();
    if (auto s = fileSystem().setTimes(path, FileTimes{wanted, wanted}); !s)
        return s;
    auto kept = fileSystem().modTime(path);
    if (!kept)
        return kept.error();
    if (kept->toDosResolution() != wanted)
        return Error{ErrorCode::DateNotKept,
                     "Das Laufwerk speichert das Dateidatum nicht (gesetzt " + formatGerman(wanted) + ", gelesen "
                         + formatGerman(kept->toDosResolution()) + ")",
                     path};
    return {};
}

Result<std::string> readWholeFile(const std::string& path)
{
    auto in = fileSystem().openRead(path);
    if (!in)
        return in.error();
    std::string data;
    char buf[65536];
    for (;;) {
        // Reads 64 KiB at a time until a read returns 0; a read error drops everything read so far
        // and returns that error.
        auto n = (*in)->read(buf, sizeof buf);
        if (!n)
            return n.error();
        if (*n == 0)
            break;
        data.append(buf, *n);
    }
    return data;
}

}  // namespace tessaro
