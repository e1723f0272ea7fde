// The real file system on POSIX hosts.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "system/file_system.h"

namespace tessaro {
namespace {

// Takes only the whole seconds of the stat modification time and reduces them to DOS resolution,
// so dates from listings, modTime and FileState compare equal to the DOS-resolution seconds that
// setTimes writes.
LocalDateTime dosTimeOf(const struct stat& st)
{
    return toLocal(st.st_mtim.tv_sec).toDosResolution();
}

// Only folders and regular files get kinds of their own; devices, fifos and sockets become Other.
// Every caller passes a stat or fstatat result that follows links, so a symbolic link arrives here
// as the kind of its target.
FileKind kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISREG(mode))
        return FileKind::File;
    return FileKind::Other;
}

// changeStamp folds seconds and nanoseconds into one nanosecond count: 1700000000 s and 500 ns
// give 1700000000000000500. Two modifications within the same 2-second DOS step then still give
// different stamps where modTime would not.
FileState stateOf(const struct stat& st)
{
    FileState s;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modTime = dosTimeOf(st);
    s.changeStamp = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.permissionBits = static_cast<std::uint32_t>(st.st_mode & 0777);
    return s;
}

// Owns the descriptor, which only the destructor closes. The size comes from the fstat at opening
// and does not follow later growth; state() asks the descriptor again on each call.
class PosixInput : public InputFile {
public:
    PosixInput(int fd, std::uint64_t size, std::string path) : m_fd(fd), m_size(size), m_path(std::move(path)) {}
    Result<FileState> state() override
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return errnoError("Dateiattribute können nicht gelesen werden", m_path, errno);
        return stateOf(st);
    }
    ~PosixInput() override { ::close(m_fd); }
    // A read interrupted by a signal (EINTR) is retried. A short count is returned as it is, so
    // callers loop until a read returns 0.
    Result<std::size_t> read(void* buf, std::size_t n) override
    {
        for (;;) {
            const ssize_t r = ::read(m_fd, buf, n);
            if (r >= 0)
                return static_cast<std::size_t>(r);
            if (errno != EINTR)
                return errnoError("Lesefehler", m_path, errno);
        }
    }
    std::uint64_t size() const override { return m_size; }

private:
    int m_fd;
    std::uint64_t m_size;
    std::string m_path;
};

// m_fd becomes -1 once closed, so the destructor's close() after an explicit close() does nothing.
class PosixOutput : public OutputFile {
public:
    PosixOutput(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~PosixOutput() override { (void)close(); }
    // write may accept fewer bytes than asked, so each pass advances p and lowers n by what went
    // out. For example, 10000 bytes may go out as 8192 and then 1808. EINTR retries the same pass.
    Status write(const void* buf, std::size_t n) override
    {
        const char* p = static_cast<const char*>(buf);
        while (n > 0) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errnoError("Schreibfehler", m_path, errno);
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return {};
    }
    Status sync() override
    {
        if (::fsync(m_fd) != 0)
            return errnoError("Schreibfehler", m_path, errno);
        return {};
    }
    // On Linux, offset 0 with length 0 covers the whole file up to its current end. Elsewhere this
    // does nothing.
    void startWriteback() override
    {
#ifdef __linux__
        // Errors show up again at fsync; this only starts the work.
        (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
    // m_fd is cleared before ::close, so a second call, such as the one from the destructor,
    // returns at once instead of closing a descriptor number that may now belong to another file.
    // EINTR from close is not reported as an error.
    Status close() override
    {
        if (m_fd < 0)
            return {};
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return errnoError("Schreibfehler", m_path, errno);
        return {};
    }

private:
    int m_fd;
    std::string m_path;
};

#ifdef __linux__
// pseudoFileSystem compares f_type against this value to pick out tmpfs-typed mounts, which a
// devtmpfs shares.
constexpr unsigned long kTmpfsMagic = 0x01021994;

// File systems of kernel and process information: no user data, and some
// of their files read without end or block.
const char* pseudoFileSystemName(unsigned long magic)
{
    // Returns the name pseudoFileSystem reports for an f_type. nullptr means the type counts as a
    // file system with files of its own, unless the tmpfs check in pseudoFileSystem applies.
    switch (magic) {
    case 0x9fa0: return "proc";
    case 0x62656572: return "sysfs";
    case 0x27e0eb: return "cgroup";
    case 0x63677270: return "cgroup2";
    case 0x1cd1: return "devpts";
    case 0x64626720: return "debugfs";
    case 0x74726163: return "tracefs";
    case 0x73636673: return "securityfs";
    case 0x6165676c: return "pstore";
    case 0xcafe4a11: return "bpf";
    case 0x62656570: return "configfs";
    case 0x65735543: return "fusectl";
    case 0x19800202: return "mqueue";
    case 0x42494e4d: return "binfmt_misc";
    case 0xde5e81e4: return "efivarfs";
    case 0x6e736673: return "nsfs";
    case 0xf97cff8c: return "selinuxfs";
    case 0x43415d53: return "smackfs";
    case 0x958458f6: return "hugetlbfs";
    default: return nullptr;
    }
}

// Whether the mount with that device number is a devtmpfs, from the
// process's mount table (field 3 is "major:minor", the type follows " - ").
bool isDevtmpfs(dev_t dev)
{
    // A table that cannot be opened reads no lines and yields false.
    std::ifstream table("/proc/self/mountinfo");
    // The device in the same text form as the third mountinfo field, for example "8:1" for major 8
    // and minor 1.
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, devField;
        fields >> id >> parent >> devField;
        if (devField != wanted)
            continue;
        const std::size_t sep = line.find(" - ");
        // The trailing blank in "devtmpfs " keeps a longer type name that starts with those
        // letters from matching.
        if (sep != std::string::npos && line.compare(sep + 3, 9, "devtmpfs ") == 0)
            return true;
    }
    return false;
}
#endif

class PosixFileSystem : public FileSystem {
    // The largest number of distinct folders that syncFolderEntries fsyncs one by one. Above it,
    // one syncfs per file system is cheaper.
    static constexpr std::size_t kFolderSyncsAtMost = 1;
#ifdef __linux__
    // Whether a tmpfs-typed device is a devtmpfs, read from the mount table
    // once per device (a walk through a tmpfs asks for every folder).
    std::map<dev_t, bool> m_devtmpfs;
#endif

public:
    // open succeeds on a folder too, so the fstat check rejects one with EISDIR. Every failure
    // path closes the descriptor before returning. The size handed to PosixInput is taken from
    // this fstat.
    Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errnoError("Datei kann nicht geöffnet werden", path, errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            return errnoError("Datei kann nicht geöffnet werden", path, err);
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            return errnoError("Datei kann nicht geöffnet werden", path, EISDIR);
        }
        return std::unique_ptr<InputFile>(new PosixInput(fd, static_cast<std::uint64_t>(st.st_size), path));
    }

    // There are three cases. An exact mode is set by fchmod, whatever the umask or an old file's
    // bits. Normal truncates: a new file gets 0666 less the umask, and an existing one keeps its
    // bits. Any other inexact mode first tries O_EXCL and, only when the name is taken, falls
    // through to truncating and narrowing.
    Result<std::unique_ptr<OutputFile>> createFile(const std::string& path, CreateMode mode) override
    {
        const mode_t perm = static_cast<mode_t>(mode.bits & 0777);
        const bool narrowed = !mode.exact && mode != CreateMode::Normal;
        if (narrowed) {
            // The usual case, a new file: it gets perm less the umask, and
            // nothing needs looking at afterwards.
            const int fresh = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perm);
            if (fresh >= 0)
                return std::unique_ptr<OutputFile>(new PosixOutput(fresh, path));
            if (errno != EEXIST)
                return errnoError("Datei kann nicht angelegt werden", path, errno);
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
        if (fd < 0)
            return errnoError("Datei kann nicht angelegt werden", path, errno);
        // A new file got perm less the umask; one that was there keeps its
        // own bits, which must not be more open than asked for.
        int rc = 0;
        if (mode.exact) {
            rc = ::fchmod(fd, perm);
        } else if (narrowed) {
            struct stat st {};
            rc = ::fstat(fd, &st);
            // For example, an existing 0644 file with perm 0600 gives 0644 & ~0600 = 0044, which
            // is nonzero, so it is set to 0600. A 0400 file gives 0, and nothing changes. Bits are
            // only ever taken away, never added.
            if (rc == 0 && (st.st_mode & 0777 & ~perm) != 0)
                rc = ::fchmod(fd, st.st_mode & perm);
        }
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            return errnoError("Datei kann nicht angelegt werden", path, err);
        }
        return std::unique_ptr<OutputFile>(new PosixOutput(fd, path));
    }

    // O_EXCL checks the name and creates the file in one step. EEXIST becomes ErrorCode::Exists so
    // a caller can tell a taken name from other failures. Without exact, the new file simply gets
    // perm less the umask.
    Result<std::unique_ptr<OutputFile>> createNewFile(const std::string& path, CreateMode mode) override
    {
        const mode_t perm = static_cast<mode_t>(mode.bits & 0777);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perm);
        if (fd < 0) {
            const int err = errno;
            Error e = errnoError("Datei kann nicht angelegt werden", path, err);
            if (err == EEXIST)
                e.code = ErrorCode::Exists;
            return e;
        }
        if (mode.exact && ::fchmod(fd, perm) != 0) {
            const int err = errno;
            ::close(fd);
            (void)::unlink(path.c_str());
            return errnoError("Datei kann nicht angelegt werden", path, err);
        }
        return std::unique_ptr<OutputFile>(new PosixOutput(fd, path));
    }

    Result<std::vector<DirEntry>> listDir(const std::string& dir, bool withDetails) override
    {
        // Without details only links and DT_UNKNOWN entries are stat'ed. Other entries keep zero
        // modTime and size and no permission bits.
        return listWith(dir, withDetails ? StatWhen::Always : StatWhen::KindUnknown);
    }

    // Folders and other kinds by the listing alone; a stat only for what
    // has a size to count, a link or an unknown kind.
    Result<std::vector<DirEntry>> listSizes(const std::string& dir) override
    {
        // Entries that are not stat'ed (folders, devices and the like) keep size zero and no date.
        return listWith(dir, StatWhen::FilesAndUnknown);
    }

    // stat follows links. A dangling link, a denied lookup or any other failure all give Missing.
    FileKind kind(const std::string& path) override
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return FileKind::Missing;
        return kindOf(st.st_mode);
    }

    Result<LocalDateTime> modTime(const std::string& path) override
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return errnoError("Dateidatum kann nicht gelesen werden", path, errno);
        return dosTimeOf(st);
    }

    std::vector<LocalDateTime> modTimesIn(const std::string& dir, const std::vector<std::string>& names) override
    {
        // Every slot starts as a default LocalDateTime, which is the zero the header promises. A
        // folder that cannot be opened therefore returns all zeros rather than an error.
        std::vector<LocalDateTime> out(names.size());
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0)
            return out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            struct stat st {};
            // Flags 0 make fstatat follow links, like stat; each name is resolved relative to dfd.
            if (::fstatat(dfd, names[i].c_str(), &st, 0) == 0)
                out[i] = dosTimeOf(st);
        }
        ::close(dfd);
        return out;
    }

    Result<std::uint64_t> fileSize(const std::string& path) override
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return errnoError("Dateigröße kann nicht gelesen werden", path, errno);
        return static_cast<std::uint64_t>(st.st_size);
    }

    Status setModTime(const std::string& path, const LocalDateTime& t) override
    {
        // Both times given: exfat-fuse answers a change of the modification
        // time alone (access time UTIME_OMIT) with success and sets "now".
        return setTimes(path, FileTimes{t, t});
    }

    // utimensat expects index 0 for access and 1 for modification. Both are cut to DOS resolution
    // with zero nanoseconds, so dosTimeOf later reads back exactly what was set. A missing access
    // time becomes UTIME_OMIT and stays as it is. Flags 0 set the times of a link's target.
    Status setTimes(const std::string& path, const FileTimes& times) override
    {
        struct timespec ts[2];
        ts[1].tv_sec = fromLocal(times.modification.toDosResolution());
        ts[1].tv_nsec = 0;
        if (times.access) {
            ts[0].tv_sec = fromLocal(times.access->toDosResolution());
            ts[0].tv_nsec = 0;
        } else {
            ts[0].tv_sec = 0;
            ts[0].tv_nsec = UTIME_OMIT;
        }
        if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0)
            return errnoError("Dateidatum kann nicht gesetzt werden", path, errno);
        return {};
    }

    Status createDirs(const std::string& path) override
    {
        // An empty path has no folder to create.
        if (path.empty())
            return Error{ErrorCode::Invalid, "Ordner kann nicht angelegt werden", path};
        struct stat st {};
        // An existing non-folder is reported as ENOTDIR rather than hidden behind it.
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return {};
            return errnoError("Ordner kann nicht angelegt werden", path, ENOTDIR);
        }
        const std::string parent = parentPath(path);
        // Recursion climbs through parentPath until it finds a folder that exists or runs out of
        // parents. It then creates each level on the way back down. The parent != path test stops
        // it where parentPath returns its input unchanged.
        if (!parent.empty() && parent != path) {
            if (auto s = createDirs(parent); !s)
                return s;
        }
        // 0777 less the umask. EEXIST is accepted because the folder may appear between the stat
        // and the mkdir.
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return errnoError("Ordner kann nicht angelegt werden", path, errno);
        return {};
    }

    Status removeFile(const std::string& path) override
    {
        if (::unlink(path.c_str()) != 0)
            return errnoError("Datei kann nicht gelöscht werden", path, errno);
        return {};
    }

    Status removeDir(const std::string& path) override
    {
        if (::rmdir(path.c_str()) != 0)
            return errnoError("Ordner kann nicht gelöscht werden", path, errno);
        return {};
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        // The error names the target, not the source.
        if (::rename(from.c_str(), to.c_str()) != 0)
            return errnoError("Datei kann nicht umbenannt werden", to, errno);
        return {};
    }

    Status syncFiles(const std::vector<std::string>& paths) override
    {
        // One syncfs per file system: it writes back and commits everything
        // of that file system at once, which costs about what a single
        // fsync does, where an fsync per file costs a journal commit each.
        // The file system is found through each file's folder, once a folder.
        std::vector<dev_t> done;
        std::string lastFolder;
        for (const std::string& p : paths) {
            std::string folder = parentPath(p);
            if (folder.empty())
                folder = ".";
            if (folder == lastFolder)
                continue;
            lastFolder = folder;
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return errnoError("Schreibfehler", p, errno);
            struct stat st {};
            int rc = ::fstat(fd, &st);
            if (rc == 0 && std::find(done.begin(), done.end(), st.st_dev) == done.end()) {
                rc = ::syncfs(fd);
                if (rc == 0)
                    done.push_back(st.st_dev);
            }
            // errno is saved before close can change it. It matters only when rc is nonzero, and
            // then it comes from the fstat or syncfs that failed.
            const int err = errno;
            ::close(fd);
            if (rc != 0)
                return errnoError("Schreibfehler", p, err);
        }
        return {};
    }

    Status syncFolderEntries(const std::vector<std::string>& paths) override
    {
        // Folders are deduplicated over the whole list. A bare name has no parent and means the
        // current folder (".").
        std::vector<std::string> folders;
        for (const std::string& p : paths) {
            std::string folder = parentPath(p);
            if (folder.empty())
                folder = ".";
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
        }
        // One folder: its fsync. More (a batch spread over a tree): one
        // flush of each file system, as syncFiles does; each fsync of a
        // folder costs a journal commit of its own.
        if (folders.size() > kFolderSyncsAtMost)
            return syncFiles(paths);
        for (const std::string& folder : folders) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return errnoError("Schreibfehler", folder, errno);
            const int rc = ::fsync(fd);
            const int err = errno;
            ::close(fd);
            if (rc != 0)
                return errnoError("Schreibfehler", folder, err);
        }
        return {};
    }

    Status syncFilesAndEntries(const std::vector<std::string>& files,
                               const std::vector<std::string>& entries) override
    {
        // With no files, the entries alone may still take the cheaper single-folder fsync path.
        if (files.empty())
            return syncFolderEntries(entries);
        // The flush of a file system commits its renames too.
        std::vector<std::string> all = files;
        all.insert(all.end(), entries.begin(), entries.end());
        // syncFiles flushes each device once through the files' parent folders, so file data and
        // renamed entries on the same file system share one syncfs.
        return syncFiles(all);
    }

    std::optional<std::uint32_t> permissionBits(const std::string& path) override
    {
        struct stat st {};
        // stat follows links; any failure gives nullopt.
        if (::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        return static_cast<std::uint32_t>(st.st_mode & 0777);
    }

    Status setPermissionBits(const std::string& path, std::uint32_t bits) override
    {
        // chmod follows links, so a link's target is changed.
        if (::chmod(path.c_str(), static_cast<mode_t>(bits & 0777)) != 0)
            return errnoError("Zugriffsrechte können nicht gesetzt werden", path, errno);
        return {};
    }

    Status createDir(const std::string& path, std::uint32_t bits) override
    {
        // A new folder gets bits less the umask. No parents are created, so a missing parent fails
        // with ENOENT.
        if (::mkdir(path.c_str(), static_cast<mode_t>(bits & 0777)) == 0)
            return {};
        const int err = errno;
        struct stat st {};
        // An existing folder is accepted with its bits untouched. A name taken by anything else,
        // or one stat cannot examine, is reported as ENOTDIR.
        if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return {};
        return errnoError("Ordner kann nicht angelegt werden", path, err == EEXIST ? ENOTDIR : err);
    }

    bool isSymlink(const std::string& path) override
    {
        struct stat st {};
        // lstat does not follow the link. Any failure, a missing path included, gives false.
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    Result<std::string> canonicalPath(const std::string& path) override
    {
        // Called with nullptr, realpath allocates the result with malloc, hence std::free after
        // the copy.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return errnoError("Pfad kann nicht aufgelöst werden", path, errno);
        std::string out(resolved);
        std::free(resolved);
        return out;
    }

    std::string pseudoFileSystem(const std::string& dir) override
    {
#ifdef __linux__
        struct statfs fs {};
        // A folder statfs cannot examine counts as holding files of its own.
        if (::statfs(dir.c_str(), &fs) != 0)
            return {};
        if (const char* name = pseudoFileSystemName(static_cast<unsigned long>(fs.f_type)))
            return name;
        // devtmpfs (/dev) reports the magic number of tmpfs; only the mount
        // table tells the two apart.
        if (static_cast<unsigned long>(fs.f_type) == kTmpfsMagic) {
            struct stat st {};
            if (::stat(dir.c_str(), &st) != 0)
                return {};
            // Cached per device, so a walk through one tmpfs reads the mount table once rather
            // than once per folder.
            auto known = m_devtmpfs.find(st.st_dev);
            if (known == m_devtmpfs.end())
                known = m_devtmpfs.emplace(st.st_dev, isDevtmpfs(st.st_dev)).first;
            if (known->second)
                return "devtmpfs";
        }
#else
        (void)dir;
#endif
        return {};
    }

    Status makeWritable(const std::string& path) override
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return errnoError("Dateiattribute können nicht gelesen werden", path, errno);
        // Only the owner's write bit is added; the other bits stay. A file the owner can already
        // write is not touched.
        if ((st.st_mode & S_IWUSR) == 0 && ::chmod(path.c_str(), st.st_mode | S_IWUSR) != 0)
            return errnoError("Schreibschutz kann nicht entfernt werden", path, errno);
        return {};
    }

private:
    // KindUnknown stats links and DT_UNKNOWN entries only. FilesAndUnknown also stats regular
    // files. Always stats every entry.
    enum class StatWhen { KindUnknown, FilesAndUnknown, Always };

    static Result<std::vector<DirEntry>> listWith(const std::string& dir, StatWhen when)
    {
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return errnoError("Ordner kann nicht gelesen werden", dir, errno);
        const int dfd = ::dirfd(d);
        std::vector<DirEntry> out;
        // readdir returns null both at the end and on an error, and only errno tells the two
        // apart. It is therefore cleared before the first call and again after each entry.
        errno = 0;
        while (struct dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            // Skips exactly "." and ".."; names such as "..x" are kept.
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            DirEntry entry;
            entry.name = n;
            bool needStat = when == StatWhen::Always;
            // Some file systems report DT_UNKNOWN for every entry, so only a stat can tell. A link
            // keeps isSymlink from the listing and takes its kind from the target.
            switch (e->d_type) {
            case DT_DIR: entry.kind = FileKind::Directory; break;
            case DT_REG:
                entry.kind = FileKind::File;
                needStat = needStat || when == StatWhen::FilesAndUnknown;
                break;
            case DT_LNK: entry.isSymlink = true; needStat = true; break;
            case DT_UNKNOWN: needStat = true; break;
            default: entry.kind = FileKind::Other; break;
            }
            if (needStat) {
                struct stat st {};
                // fstatat relative to the folder's descriptor needs no path joining and follows
                // links. A failure, even for an entry listed as a folder, leaves the kind Missing.
                if (::fstatat(dfd, n, &st, 0) == 0) {
                    entry.kind = kindOf(st.st_mode);
                    entry.modTime = dosTimeOf(st);
                    entry.size = static_cast<std::uint64_t>(st.st_size);
                    entry.permissionBits = static_cast<std::uint32_t>(st.st_mode & 0777);
                } else {
                    // Vanished since the listing, or a dangling link.
                    entry.kind = FileKind::Missing;
                }
            }
            out.push_back(std::move(entry));
            errno = 0;
        }
        // Saved before closedir, which may set errno itself.
        const int err = errno;
        ::closedir(d);
        if (err != 0)
            return errnoError("Ordner kann nicht gelesen werden", dir, err);
        return out;
    }
};

}  // namespace

FileSystem& realFileSystem()
{
    // A function-local static: built on the first call and shared for the rest of the program,
    // including its devtmpfs cache.
    static PosixFileSystem fs;
    return fs;
}

}  // namespace tessaro
