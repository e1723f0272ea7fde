// The real file system on POSIX hosts.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "system/file_system.h"

namespace tessaro {
namespace {

LocalDateTime dosTimeOf(const struct stat& st)
{
    return toLocal(st.st_mtim.tv_sec).toDosResolution();
}

FileKind kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISREG(mode))
        return FileKind::File;
    return FileKind::Other;
}

class PosixInput : public InputFile {
public:
    PosixInput(int fd, std::uint64_t size, std::string path) : m_fd(fd), m_size(size), m_path(std::move(path)) {}
    ~PosixInput() override { ::close(m_fd); }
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

class PosixOutput : public OutputFile {
public:
    PosixOutput(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~PosixOutput() override { (void)close(); }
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
    void startWriteback() override
    {
#ifdef __linux__
        // Errors show up again at fsync; this only starts the work.
        (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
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

class PosixFileSystem : public FileSystem {
public:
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

    Result<std::unique_ptr<OutputFile>> createFile(const std::string& path, CreateMode mode) override
    {
        const mode_t perm = mode == CreateMode::Private ? 0600 : 0666;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
        if (fd < 0)
            return errnoError("Datei kann nicht angelegt werden", path, errno);
        if (mode == CreateMode::Private && ::fchmod(fd, 0600) != 0) {
            const int err = errno;
            ::close(fd);
            return errnoError("Datei kann nicht angelegt werden", path, err);
        }
        return std::unique_ptr<OutputFile>(new PosixOutput(fd, path));
    }

    Result<std::vector<DirEntry>> listDir(const std::string& dir, bool withDetails) override
    {
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return errnoError("Ordner kann nicht gelesen werden", dir, errno);
        const int dfd = ::dirfd(d);
        std::vector<DirEntry> out;
        errno = 0;
        while (struct dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            DirEntry entry;
            entry.name = n;
            bool needStat = withDetails;
            switch (e->d_type) {
            case DT_DIR: entry.kind = FileKind::Directory; break;
            case DT_REG: entry.kind = FileKind::File; break;
            case DT_LNK: entry.isSymlink = true; needStat = true; break;
            case DT_UNKNOWN: needStat = true; break;
            default: entry.kind = FileKind::Other; break;
            }
            if (needStat) {
                struct stat st {};
                if (::fstatat(dfd, n, &st, 0) == 0) {
                    entry.kind = kindOf(st.st_mode);
                    entry.modTime = dosTimeOf(st);
                    entry.size = static_cast<std::uint64_t>(st.st_size);
                } else {
                    // Vanished since the listing, or a dangling link.
                    entry.kind = FileKind::Missing;
                }
            }
            out.push_back(std::move(entry));
            errno = 0;
        }
        const int err = errno;
        ::closedir(d);
        if (err != 0)
            return errnoError("Ordner kann nicht gelesen werden", dir, err);
        return out;
    }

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
        std::vector<LocalDateTime> out(names.size());
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0)
            return out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            struct stat st {};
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
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = fromLocal(t.toDosResolution());
        ts[1].tv_nsec = 0;
        if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0)
            return errnoError("Dateidatum kann nicht gesetzt werden", path, errno);
        return {};
    }

    Status createDirs(const std::string& path) override
    {
        if (path.empty())
            return Error{ErrorCode::Invalid, "Ordner kann nicht angelegt werden", path};
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return {};
            return errnoError("Ordner kann nicht angelegt werden", path, ENOTDIR);
        }
        const std::string parent = parentPath(path);
        if (!parent.empty() && parent != path) {
            if (auto s = createDirs(parent); !s)
                return s;
        }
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
            const int err = errno;
            ::close(fd);
            if (rc != 0)
                return errnoError("Schreibfehler", p, err);
        }
        return {};
    }

    Status makeWritable(const std::string& path) override
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return errnoError("Dateiattribute können nicht gelesen werden", path, errno);
        if ((st.st_mode & S_IWUSR) == 0 && ::chmod(path.c_str(), st.st_mode | S_IWUSR) != 0)
            return errnoError("Schreibschutz kann nicht entfernt werden", path, errno);
        return {};
    }
};

}  // namespace

FileSystem& realFileSystem()
{
    static PosixFileSystem fs;
    return fs;
}

}  // namespace tessaro
