// The real file system on Windows. Paths arrive as UTF-8 and go to the W
// functions as UTF-16; errors carry GetLastError's code and the system's
// message text, mapped to ErrorCode as errnoError maps errno.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/file_system.h"
#include "system/text_codec.h"
#include "system/win_support.h"

namespace tessaro {

namespace {

bool isSepW(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool isSepA(char c)
{
    return c == '\\' || c == '/';
}

// The path for the W functions. A path of MAX_PATH characters or more only
// works in the "\\?\" form, which the system takes literally: backslashes
// only, no "." or ".." components, no doubled separators. Such absolute
// paths are rewritten into it; everything else goes as it is. 248 is the
// limit for folders (MAX_PATH - 12), so folders and files get the same rule.
std::wstring winPath(const std::string& path)
{
    std::wstring w = win::toWide(path);
    if (w.size() < 248)
        return w;
    std::wstring out;
    std::size_t i = 0;
    const bool drive = ((w[0] >= L'A' && w[0] <= L'Z') || (w[0] >= L'a' && w[0] <= L'z')) && w[1] == L':'
                       && isSepW(w[2]);
    if (drive) {
        out = L"\\\\?\\" + w.substr(0, 2);
        i = 2;
    } else if (isSepW(w[0]) && isSepW(w[1]) && w[2] != L'?' && w[2] != L'.') {
        out = L"\\\\?\\UNC";
        i = 1;
    } else {
        return w;  // relative, or already a device path
    }
    while (i < w.size()) {
        while (i < w.size() && isSepW(w[i]))
            ++i;
        std::size_t j = i;
        while (j < w.size() && !isSepW(w[j]))
            ++j;
        if (j == i)
            break;
        const std::wstring_view part(w.data() + i, j - i);
        if (part == L"." || part == L"..")
            return w;  // left to the system, which fails as it would have
        out += L'\\';
        out.append(part);
        i = j;
    }
    return out;
}

// True for a drive ("C:", "C:\"), the root of the current drive ("\"), a
// network share ("\\server\share") and their "\\?\" forms: places that exist
// or not, but cannot be made.
bool isRootPath(std::string_view p)
{
    while (p.size() > 1 && isSepA(p.back()))
        p.remove_suffix(1);
    if (p.size() == 1 && isSepA(p[0]))
        return true;
    auto parts = [](std::string_view s) {
        int n = 0;
        bool inPart = false;
        for (char c : s) {
            if (isSepA(c)) {
                inPart = false;
            } else if (!inPart) {
                inPart = true;
                ++n;
            }
        }
        return n;
    };
    if (p.size() >= 4 && isSepA(p[0]) && isSepA(p[1]) && (p[2] == '?' || p[2] == '.') && isSepA(p[3])) {
        p.remove_prefix(4);
        if (p.size() >= 4 && equalsIgnoreCaseAscii(p.substr(0, 3), "UNC") && isSepA(p[3]))
            return parts(p.substr(4)) <= 2;
        return parts(p) <= 1;  // "\\?\C:", "\\?\Volume{...}"
    }
    if (p.size() == 2 && p[1] == ':')
        return true;
    if (p.size() >= 2 && isSepA(p[0]) && isSepA(p[1]))
        return parts(p.substr(2)) <= 2;
    return false;
}

// Local time at DOS resolution, through the time zone rules in force on
// that date (like localtime_r on POSIX), not today's offset: a change to or
// from summer time must not move every date by an hour. Zero when the time
// cannot be converted.
LocalDateTime dosTimeOf(const FILETIME& utc)
{
    return win::utcToLocal(utc).toDosResolution();
}

FileKind kindOf(DWORD attrs)
{
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        return FileKind::Directory;
    if (attrs & FILE_ATTRIBUTE_DEVICE)
        return FileKind::Other;
    return FileKind::File;
}

std::uint64_t join64(DWORD high, DWORD low)
{
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

struct FileInfo {
    DWORD attrs = 0;
    FILETIME lastWrite{};
    std::uint64_t size = 0;
};

// What the path leads to, through a handle, which follows symbolic links
// and junctions. false with `err` set when it is missing or closed to us.
bool infoThroughHandle(const std::wstring& w, FileInfo& out, DWORD& err)
{
    // Attributes only, every sharing mode: works on files others hold open.
    // BACKUP_SEMANTICS lets the same call open folders.
    const HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION bi{};
    const bool ok = GetFileInformationByHandle(h, &bi) != 0;
    if (!ok)
        err = GetLastError();
    CloseHandle(h);
    if (!ok)
        return false;
    out.attrs = bi.dwFileAttributes;
    out.lastWrite = bi.ftLastWriteTime;
    out.size = join64(bi.nFileSizeHigh, bi.nFileSizeLow);
    return true;
}

// The counterpart of stat(): follows links.
bool infoOf(const std::string& path, FileInfo& out, DWORD& err)
{
    const std::wstring w = winPath(path);
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &d)) {
        err = GetLastError();
        return false;
    }
    // For a reparse point these are the link's own data, not its target's.
    if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return infoThroughHandle(w, out, err);
    out.attrs = d.dwFileAttributes;
    out.lastWrite = d.ftLastWriteTime;
    out.size = join64(d.nFileSizeHigh, d.nFileSizeLow);
    return true;
}

bool isDirectory(const std::string& path)
{
    const DWORD a = GetFileAttributesW(winPath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// ReadFile and WriteFile take a DWORD count; larger requests go in pieces.
constexpr std::size_t kMaxIo = std::size_t{1} << 30;

class WinInput : public InputFile {
public:
    WinInput(HANDLE h, std::uint64_t size, std::string path) : m_h(h), m_size(size), m_path(std::move(path)) {}
    ~WinInput() override { CloseHandle(m_h); }
    Result<FileState> state() override
    {
        BY_HANDLE_FILE_INFORMATION bi{};
        if (!GetFileInformationByHandle(m_h, &bi))
            return win::systemError("Dateiattribute können nicht gelesen werden", m_path, GetLastError());
        FileState s;
        s.size = join64(bi.nFileSizeHigh, bi.nFileSizeLow);
        s.modTime = dosTimeOf(bi.ftLastWriteTime);
        s.changeStamp = static_cast<std::int64_t>(join64(bi.ftLastWriteTime.dwHighDateTime, bi.ftLastWriteTime.dwLowDateTime));
        return s;  // no permission bits: access follows the folder's rules
    }
    Result<std::size_t> read(void* buf, std::size_t n) override
    {
        DWORD got = 0;
        if (!ReadFile(m_h, buf, static_cast<DWORD>(std::min(n, kMaxIo)), &got, nullptr)) {
            const DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE)
                return std::size_t{0};
            return win::systemError("Lesefehler", m_path, err);
        }
        return static_cast<std::size_t>(got);
    }
    std::uint64_t size() const override { return m_size; }

private:
    HANDLE m_h;
    std::uint64_t m_size;
    std::string m_path;
};

// startWriteback stays the base class's no-op: Windows writes back lazily
// on its own, and FlushFileBuffers in sync() is the only call there is.
class WinOutput : public OutputFile {
public:
    WinOutput(HANDLE h, std::string path) : m_h(h), m_path(std::move(path)) {}
    ~WinOutput() override { (void)close(); }
    Status write(const void* buf, std::size_t n) override
    {
        if (m_h == INVALID_HANDLE_VALUE)
            return Error{ErrorCode::Io, "Datei ist bereits geschlossen", m_path};
        const char* p = static_cast<const char*>(buf);
        while (n > 0) {
            DWORD written = 0;
            if (!WriteFile(m_h, p, static_cast<DWORD>(std::min(n, kMaxIo)), &written, nullptr))
                return win::systemError("Schreibfehler", m_path, GetLastError());
            if (written == 0)  // not seen on disk files; never loop on it
                return win::systemError("Schreibfehler", m_path, ERROR_WRITE_FAULT);
            p += written;
            n -= written;
        }
        return {};
    }
    Status sync() override
    {
        if (m_h == INVALID_HANDLE_VALUE)
            return Error{ErrorCode::Io, "Datei ist bereits geschlossen", m_path};
        if (!FlushFileBuffers(m_h))
            return win::systemError("Schreibfehler", m_path, GetLastError());
        return {};
    }
    Status close() override
    {
        if (m_h == INVALID_HANDLE_VALUE)
            return {};
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h))
            return win::systemError("Schreibfehler", m_path, GetLastError());
        return {};
    }

private:
    HANDLE m_h;
    std::string m_path;
};

class WinFileSystem : public FileSystem {
public:
    Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override
    {
        // Other programs may go on reading, writing, renaming and deleting
        // the file while we read it, as on POSIX.
        const HANDLE h = CreateFileW(winPath(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        // A folder fails here with ERROR_ACCESS_DENIED (no BACKUP_SEMANTICS).
        if (h == INVALID_HANDLE_VALUE)
            return win::systemError("Datei kann nicht geöffnet werden", path, GetLastError());
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(h, &size)) {
            const DWORD err = GetLastError();
            CloseHandle(h);
            return win::systemError("Datei kann nicht geöffnet werden", path, err);
        }
        return std::unique_ptr<InputFile>(new WinInput(h, static_cast<std::uint64_t>(size.QuadPart), path));
    }

    // CreateMode::Private gets no ACL of its own: the file inherits the
    // folder's default ACL. The private files are made in the user's
    // temporary folder (GetTempPathW, inside the user profile), which only
    // the user, SYSTEM and administrators can open; that is what mode 0600
    // gives on POSIX.
    Result<std::unique_ptr<OutputFile>> createFile(const std::string& path, CreateMode /*mode*/) override
    {
        const std::wstring w = winPath(path);
        // CREATE_ALWAYS refuses to replace a hidden or system file unless
        // those attributes are asked for again; keep them, as truncating a
        // file on POSIX keeps its mode.
        DWORD attrs = FILE_ATTRIBUTE_NORMAL;
        const DWORD old = GetFileAttributesW(w.c_str());
        if (old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY)
            && (old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
            attrs = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        const HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, attrs, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return win::systemError("Datei kann nicht angelegt werden", path, GetLastError());
        return std::unique_ptr<OutputFile>(new WinOutput(h, path));
    }

    Result<std::unique_ptr<OutputFile>> createNewFile(const std::string& path, CreateMode /*mode*/) override
    {
        const HANDLE h = CreateFileW(winPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            Error e = win::systemError("Datei kann nicht angelegt werden", path, err);
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
                e.code = ErrorCode::Exists;
            return e;
        }
        return std::unique_ptr<OutputFile>(new WinOutput(h, path));
    }

    Result<std::vector<DirEntry>> listDir(const std::string& dir, bool withDetails) override
    {
        WIN32_FIND_DATAW fd{};
        const HANDLE h = FindFirstFileExW(winPath(joinPath(dir, "*")).c_str(), FindExInfoBasic, &fd,
                                          FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            // An empty drive root has not even "." and "..".
            if (err == ERROR_FILE_NOT_FOUND && isDirectory(dir))
                return std::vector<DirEntry>{};
            return win::systemError("Ordner kann nicht gelesen werden", dir, err);
        }
        std::vector<DirEntry> out;
        do {
            const wchar_t* n = fd.cFileName;
            if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)))
                continue;
            DirEntry entry;
            entry.name = win::toUtf8(n);
            // Symbolic links and junctions are name surrogates. Other
            // reparse points (cloud placeholders, deduplicated files) are
            // ordinary files and folders to us.
            entry.isSymlink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                              && IsReparseTagNameSurrogate(fd.dwReserved0);
            if (entry.isSymlink) {
                FileInfo info;
                DWORD err = 0;
                if (infoThroughHandle(winPath(joinPath(dir, entry.name)), info, err)) {
                    entry.kind = kindOf(info.attrs);
                    entry.modTime = dosTimeOf(info.lastWrite);
                    entry.size = info.size;
                } else {
                    // A dangling link, or gone since the listing.
                    entry.kind = FileKind::Missing;
                }
            } else {
                entry.kind = kindOf(fd.dwFileAttributes);
                if (withDetails) {
                    entry.modTime = dosTimeOf(fd.ftLastWriteTime);
                    entry.size = join64(fd.nFileSizeHigh, fd.nFileSizeLow);
                }
            }
            out.push_back(std::move(entry));
        } while (FindNextFileW(h, &fd));
        const DWORD err = GetLastError();
        FindClose(h);
        if (err != ERROR_NO_MORE_FILES)
            return win::systemError("Ordner kann nicht gelesen werden", dir, err);
        return out;
    }

    FileKind kind(const std::string& path) override
    {
        FileInfo info;
        DWORD err = 0;
        if (!infoOf(path, info, err))
            return FileKind::Missing;
        return kindOf(info.attrs);
    }

    Result<LocalDateTime> modTime(const std::string& path) override
    {
        FileInfo info;
        DWORD err = 0;
        if (!infoOf(path, info, err))
            return win::systemError("Dateidatum kann nicht gelesen werden", path, err);
        return dosTimeOf(info.lastWrite);
    }

    Result<std::uint64_t> fileSize(const std::string& path) override
    {
        FileInfo info;
        DWORD err = 0;
        if (!infoOf(path, info, err))
            return win::systemError("Dateigröße kann nicht gelesen werden", path, err);
        return info.size;
    }

    Status setModTime(const std::string& path, const LocalDateTime& t) override
    {
        FILETIME ft{};
        if (!win::localToUtc(t.toDosResolution(), ft))
            return win::systemError("Dateidatum kann nicht gesetzt werden", path, GetLastError());
        // Attribute access is enough, also for a read-only file; folders
        // need BACKUP_SEMANTICS.
        const HANDLE h = CreateFileW(winPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return win::systemError("Dateidatum kann nicht gesetzt werden", path, GetLastError());
        // Both times given, as on POSIX (some drivers keep a lone change
        // of the write time only as "now").
        const bool ok = SetFileTime(h, nullptr, &ft, &ft) != 0;
        const DWORD err = ok ? 0 : GetLastError();
        CloseHandle(h);
        if (!ok)
            return win::systemError("Dateidatum kann nicht gesetzt werden", path, err);
        return {};
    }

    Status createDirs(const std::string& path) override
    {
        if (path.empty())
            return Error{ErrorCode::Invalid, "Ordner kann nicht angelegt werden", path};
        const std::wstring w = winPath(path);
        const DWORD attrs = GetFileAttributesW(w.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES) {
            if (attrs & FILE_ATTRIBUTE_DIRECTORY)
                return {};
            return win::systemError("Ordner kann nicht angelegt werden", path, ERROR_DIRECTORY);
        }
        const DWORD missing = GetLastError();
        // A drive or a share is there or not; it cannot be made.
        if (isRootPath(path))
            return win::systemError("Ordner kann nicht angelegt werden", path, missing);
        const std::string parent = parentPath(path);
        if (!parent.empty() && parent != path) {
            if (auto s = createDirs(parent); !s)
                return s;
        }
        if (!CreateDirectoryW(w.c_str(), nullptr)) {
            const DWORD err = GetLastError();
            if (err != ERROR_ALREADY_EXISTS)
                return win::systemError("Ordner kann nicht angelegt werden", path, err);
        }
        return {};
    }

    Status removeFile(const std::string& path) override
    {
        if (!DeleteFileW(winPath(path).c_str()))
            return win::systemError("Datei kann nicht gelöscht werden", path, GetLastError());
        return {};
    }

    Status removeDir(const std::string& path) override
    {
        if (!RemoveDirectoryW(winPath(path).c_str()))
            return win::systemError("Ordner kann nicht gelöscht werden", path, GetLastError());
        return {};
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        // Replaces the target in one step on the same volume; WRITE_THROUGH
        // returns only once the change is on the disk. A read-only target
        // refuses (makeWritable first), unlike POSIX.
        if (!MoveFileExW(winPath(from).c_str(), winPath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return win::systemError("Datei kann nicht umbenannt werden", to, GetLastError());
        return {};
    }

    Status syncFiles(const std::vector<std::string>& paths) override
    {
        // Windows has no flush of a whole volume for ordinary users: one
        // FlushFileBuffers a file.
        for (const std::string& p : paths) {
            const HANDLE h = CreateFileW(winPath(p).c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE)
                return win::systemError("Schreibfehler", p, GetLastError());
            const BOOL ok = FlushFileBuffers(h);
            const DWORD err = GetLastError();
            CloseHandle(h);
            if (!ok)
                return win::systemError("Schreibfehler", p, err);
        }
        return {};
    }

    // syncFolderEntries stays the base class's no-op: rename() moves with
    // MOVEFILE_WRITE_THROUGH, which returns only once the new name is on
    // the disk. permissionBits, setPermissionBits and createDir's bits stay
    // the no-ops too: files and folders take the access rules (ACL) of the
    // folder they are made in.

    bool isSymlink(const std::string& path) override
    {
        // The reparse tag comes only with a listing of the name itself.
        WIN32_FIND_DATAW fd{};
        const HANDLE h = FindFirstFileExW(winPath(path).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                          nullptr, 0);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        FindClose(h);
        return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(fd.dwReserved0);
    }

    Result<std::string> canonicalPath(const std::string& path) override
    {
        const HANDLE h = CreateFileW(winPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return win::systemError("Pfad kann nicht aufgelöst werden", path, GetLastError());
        std::wstring buf(512, L'\0');
        DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
        if (n >= buf.size()) {
            buf.assign(n + 1, L'\0');
            n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
        }
        const DWORD err = GetLastError();
        CloseHandle(h);
        if (n == 0 || n >= buf.size())
            return win::systemError("Pfad kann nicht aufgelöst werden", path, err);
        buf.resize(n);
        // "\\?\C:\x" -> "C:\x", "\\?\UNC\srv\share" -> "\\srv\share".
        if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0)
            buf = L"\\\\" + buf.substr(8);
        else if (buf.rfind(L"\\\\?\\", 0) == 0)
            buf = buf.substr(4);
        return win::toUtf8(buf);
    }

    Status makeWritable(const std::string& path) override
    {
        const std::wstring w = winPath(path);
        const DWORD attrs = GetFileAttributesW(w.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES)
            return win::systemError("Dateiattribute können nicht gelesen werden", path, GetLastError());
        if (attrs & FILE_ATTRIBUTE_READONLY) {
            // Only what SetFileAttributesW can set goes back in.
            constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                                        | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE
                                        | FILE_ATTRIBUTE_TEMPORARY;
            DWORD cleared = attrs & kSettable;
            if (cleared == 0)
                cleared = FILE_ATTRIBUTE_NORMAL;
            if (!SetFileAttributesW(w.c_str(), cleared))
                return win::systemError("Schreibschutz kann nicht entfernt werden", path, GetLastError());
        }
        return {};
    }
};

// The system's full form of a path: current folder (of its drive) put in
// front of a relative path, "." and ".." resolved, "/" turned into "\\".
// Empty when the system refuses the path.
std::wstring fullPathOf(const std::wstring& w)
{
    std::wstring buf(MAX_PATH + 1, L'\0');
    DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n >= buf.size()) {
        buf.assign(n + 1, L'\0');
        n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    }
    if (n == 0 || n >= buf.size())
        return {};
    buf.resize(n);
    return buf;
}

// "C:\\..." and "\\server\\share\\..." (also "\\?\\...") stand on their own; "C:x" and
// "\\x" depend on the current folder of a drive.
bool isAbsoluteText(std::string_view p)
{
    if (p.size() >= 3 && p[1] == ':' && isSepA(p[2]))
        return true;
    return p.size() >= 2 && isSepA(p[0]) && isSepA(p[1]);
}

}  // namespace

std::string absolutePath(std::string_view path)
{
    if (path.empty() || isAbsoluteText(path))
        return std::string(path);
    const std::wstring full = fullPathOf(win::toWide(path));
    return full.empty() ? std::string(path) : win::toUtf8(full);
}

std::string normalPath(std::string_view path)
{
    std::string p(path);
    // The "\\?\\" form is taken literally by the system; it stays as it is.
    if (!(p.size() >= 4 && isSepA(p[0]) && isSepA(p[1]) && (p[2] == '?' || p[2] == '.') && isSepA(p[3]))) {
        if (const std::wstring full = fullPathOf(win::toWide(p)); !full.empty())
            p = win::toUtf8(full);
    }
    // No trailing separator, but a root keeps its own: "C:" alone would be
    // the current folder of drive C.
    while (p.size() > 1 && isSepA(p.back()) && !isRootPath(p))
        p.pop_back();
    if (p.size() == 2 && p[1] == ':')
        p.push_back('\\');
    return p;
}

FileSystem& realFileSystem()
{
    static WinFileSystem fs;
    return fs;
}

}  // namespace tessaro
