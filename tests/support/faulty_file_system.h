#pragma once
// A FileSystem for tests that passes everything to another one (the real
// file system by default) and fails chosen operations on purpose: the Nth
// read or write, opens and creates of paths that contain a text, a rename,
// a full disk after so many bytes, a file that vanishes between the listing
// and the open, a file changed while it is read, a folder on a pseudo file
// system. It also counts what went through it.
//
//   FaultyFileSystem faulty;
//   faulty.failWrite(2, ENOSPC);           // the second write reports a full disk
//   faulty.failOn(FaultyFileSystem::Op::Rename, ".bkz");
//   ScopedFileSystem use(faulty);          // fileSystem() is now `faulty`
//
// Rules stay until reset(). Path rules match when the path (for a rename:
// either path) contains the text; an empty text matches every path ("/"
// and "\\" match each other on Windows, where both separate). Errors
// carry the errno given, so ENOSPC becomes ErrorCode::NoSpace and ENOENT
// ErrorCode::NotFound as with the real file system. Calls from several
// threads (the workers of a run) are taken one at a time; set the rules
// before the run. Output and input files must not outlive the wrapper.

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/file_system.h"

namespace tessaro::test_support {

class FaultyFileSystem : public FileSystem {
public:
    enum class Op {
        OpenRead,
        Create,
        ListDir,
        ModTime,
        FileSize,
        SetModTime,
        CreateDirs,
        RemoveFile,
        RemoveDir,
        Rename,
        MakeWritable,
    };

    explicit FaultyFileSystem(FileSystem& inner = realFileSystem()) : m_inner(inner) {}

    // ---- rules ----

    // Fails every `op` on a path containing `pathPart` with errno `err`.
    void failOn(Op op, std::string pathPart, int err = EIO) { m_rules.push_back({op, std::move(pathPart), err}); }
    // The nth write (1-based, counted over every file created through this
    // wrapper from now on) fails; later writes work again.
    void failWrite(int nth, int err = EIO)
    {
        m_failWriteAt = m_writes + nth;
        m_writeErr = err;
    }
    // The same for reads of files opened through this wrapper.
    void failRead(int nth, int err = EIO)
    {
        m_failReadAt = m_reads + nth;
        m_readErr = err;
    }
    // Every write that would take the bytes written through this wrapper
    // beyond `bytes` fails with ENOSPC (nothing of that write is stored).
    void diskFullAfter(std::uint64_t bytes) { m_diskBudget = m_bytesWritten + bytes; }
    // sync() of files created through this wrapper fails.
    void failSync(int err = EIO) { m_syncErr = err; }
    // Entries whose path contains `pathPart` are still listed by listDir,
    // but every other access reports them missing (ENOENT), as if they were
    // deleted right after the listing.
    void vanish(std::string pathPart) { m_vanished.push_back(std::move(pathPart)); }
    // Called with the path before every read of a file opened through this
    // wrapper (and the number of that read for this file, from 1): a test
    // changes the file there, as another program would while it is read.
    void onRead(std::function<void(const std::string& path, int nth)> hook) { m_readHook = std::move(hook); }
    // Folders whose path contains `pathPart` lie on a pseudo file system of
    // that type.
    void pseudo(std::string pathPart, std::string type) { m_pseudo.emplace_back(std::move(pathPart), std::move(type)); }
    // syncFolderEntries fails.
    void failFolderSync(int err = EIO) { m_folderSyncErr = err; }
    // How the drive treats a date change (set through setTimes): as asked;
    // as exfat-fuse does, ignoring a change of the modification time that
    // comes without the access time (success, the date stays); or ignoring
    // every change (success, the date stays).
    enum class Dates { Kept, IgnoredWithoutAccessTime, AlwaysIgnored };
    void dates(Dates how) { m_dates = how; }

    void reset()
    {
        m_rules.clear();
        m_vanished.clear();
        m_pseudo.clear();
        m_readHook = nullptr;
        m_failWriteAt = m_failReadAt = 0;
        m_diskBudget = UINT64_MAX;
        m_syncErr = 0;
        m_folderSyncErr = 0;
        m_dates = Dates::Kept;
    }

    // ---- what went through ----

    int writes() const { return m_writes; }
    int reads() const { return m_reads; }
    std::uint64_t bytesWritten() const { return m_bytesWritten; }
    const std::vector<std::string>& createdPaths() const { return m_created; }
    const std::vector<std::pair<std::string, std::string>>& renames() const { return m_renames; }
    // The paths of every syncFolderEntries call that went through.
    const std::vector<std::vector<std::string>>& folderSyncs() const { return m_folderSyncs; }

    // ---- FileSystem ----

    Result<std::unique_ptr<InputFile>> openRead(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::OpenRead, path, "Datei kann nicht geöffnet werden"))
            return *e;
        auto in = m_inner.openRead(path);
        if (!in)
            return in.error();
        return std::unique_ptr<InputFile>(new Input(*this, std::move(*in), path));
    }

    Result<std::unique_ptr<OutputFile>> createFile(const std::string& path, CreateMode mode) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::Create, path, "Datei kann nicht angelegt werden"))
            return *e;
        auto out = m_inner.createFile(path, mode);
        if (!out)
            return out.error();
        m_created.push_back(path);
        return std::unique_ptr<OutputFile>(new Output(*this, std::move(*out), path));
    }

    Result<std::unique_ptr<OutputFile>> createNewFile(const std::string& path, CreateMode mode) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::Create, path, "Datei kann nicht angelegt werden"))
            return *e;
        auto out = m_inner.createNewFile(path, mode);
        if (!out)
            return out.error();
        m_created.push_back(path);
        return std::unique_ptr<OutputFile>(new Output(*this, std::move(*out), path));
    }

    Result<std::vector<DirEntry>> listDir(const std::string& dir, bool withDetails) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::ListDir, dir, "Ordner kann nicht gelesen werden"))
            return *e;
        return m_inner.listDir(dir, withDetails);
    }

    FileKind kind(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (isVanished(path))
            return FileKind::Missing;
        return m_inner.kind(path);
    }

    Result<LocalDateTime> modTime(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::ModTime, path, "Dateidatum kann nicht gelesen werden"))
            return *e;
        return m_inner.modTime(path);
    }

    Result<std::uint64_t> fileSize(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::FileSize, path, "Dateigröße kann nicht gelesen werden"))
            return *e;
        return m_inner.fileSize(path);
    }

    Status setModTime(const std::string& path, const LocalDateTime& t) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::SetModTime, path, "Dateidatum kann nicht gesetzt werden"))
            return *e;
        return setTimesLocked(path, FileTimes{t, t});
    }

    Status setTimes(const std::string& path, const FileTimes& times) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::SetModTime, path, "Dateidatum kann nicht gesetzt werden"))
            return *e;
        return setTimesLocked(path, times);
    }

    Status createDirs(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::CreateDirs, path, "Ordner kann nicht angelegt werden"))
            return *e;
        return m_inner.createDirs(path);
    }

    Status removeFile(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::RemoveFile, path, "Datei kann nicht gelöscht werden"))
            return *e;
        return m_inner.removeFile(path);
    }

    Status removeDir(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::RemoveDir, path, "Ordner kann nicht gelöscht werden"))
            return *e;
        return m_inner.removeDir(path);
    }

    Status rename(const std::string& from, const std::string& to) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::Rename, from, "Datei kann nicht umbenannt werden"))
            return *e;
        if (auto e = check(Op::Rename, to, "Datei kann nicht umbenannt werden"))
            return *e;
        auto s = m_inner.rename(from, to);
        if (s)
            m_renames.emplace_back(from, to);
        return s;
    }

    // failSync() makes this fail as well: both are the disk refusing to
    // make written data durable.
    Status syncFiles(const std::vector<std::string>& paths) override
    {
        std::lock_guard guard(m_lock);
        if (m_syncErr != 0 && !paths.empty())
            return errnoError("Schreibfehler", paths.front(), m_syncErr);
        return m_inner.syncFiles(paths);
    }

    Status makeWritable(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::MakeWritable, path, "Schreibschutz kann nicht entfernt werden"))
            return *e;
        return m_inner.makeWritable(path);
    }

    Status syncFolderEntries(const std::vector<std::string>& paths) override
    {
        std::lock_guard guard(m_lock);
        if (m_folderSyncErr != 0 && !paths.empty())
            return errnoError("Schreibfehler", paths.front(), m_folderSyncErr);
        m_folderSyncs.push_back(paths);
        return m_inner.syncFolderEntries(paths);
    }
    std::optional<std::uint32_t> permissionBits(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        return isVanished(path) ? std::nullopt : m_inner.permissionBits(path);
    }
    Status setPermissionBits(const std::string& path, std::uint32_t bits) override
    {
        std::lock_guard guard(m_lock);
        return m_inner.setPermissionBits(path, bits);
    }
    Status createDir(const std::string& path, std::uint32_t bits) override
    {
        std::lock_guard guard(m_lock);
        if (auto e = check(Op::CreateDirs, path, "Ordner kann nicht angelegt werden"))
            return *e;
        return m_inner.createDir(path, bits);
    }
    bool isSymlink(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        return !isVanished(path) && m_inner.isSymlink(path);
    }
    Result<std::string> canonicalPath(const std::string& path) override
    {
        std::lock_guard guard(m_lock);
        if (isVanished(path))
            return errnoError("Pfad kann nicht aufgelöst werden", path, ENOENT);
        return m_inner.canonicalPath(path);
    }
    std::string pseudoFileSystem(const std::string& dir) override
    {
        std::lock_guard guard(m_lock);
        for (const auto& [part, type] : m_pseudo)
            if (dir.find(part) != std::string::npos)
                return type;
        return m_inner.pseudoFileSystem(dir);
    }

private:
    Status setTimesLocked(const std::string& path, const FileTimes& times)
    {
        if (m_dates == Dates::AlwaysIgnored || (m_dates == Dates::IgnoredWithoutAccessTime && !times.access))
            return {};
        return m_inner.setTimes(path, times);
    }

    struct Rule {
        Op op;
        std::string part;
        int err;
    };

    class Input : public InputFile {
    public:
        Input(FaultyFileSystem& fs, std::unique_ptr<InputFile> inner, std::string path)
            : m_fs(fs), m_inner(std::move(inner)), m_path(std::move(path))
        {
        }
        Result<std::size_t> read(void* buf, std::size_t n) override
        {
            std::lock_guard guard(m_fs.m_lock);
            const int nth = ++m_fs.m_reads;
            if (m_fs.m_readHook)
                m_fs.m_readHook(m_path, ++m_ownReads);
            if (nth == m_fs.m_failReadAt)
                return errnoError("Lesefehler", m_path, m_fs.m_readErr);
            return m_inner->read(buf, n);
        }
        std::uint64_t size() const override { return m_inner->size(); }
        Result<FileState> state() override { return m_inner->state(); }

    private:
        FaultyFileSystem& m_fs;
        std::unique_ptr<InputFile> m_inner;
        std::string m_path;
        int m_ownReads = 0;
    };

    class Output : public OutputFile {
    public:
        Output(FaultyFileSystem& fs, std::unique_ptr<OutputFile> inner, std::string path)
            : m_fs(fs), m_inner(std::move(inner)), m_path(std::move(path))
        {
        }
        Status write(const void* buf, std::size_t n) override
        {
            std::lock_guard guard(m_fs.m_lock);
            const int nth = ++m_fs.m_writes;
            if (nth == m_fs.m_failWriteAt)
                return errnoError("Schreibfehler", m_path, m_fs.m_writeErr);
            const std::uint64_t room =
                m_fs.m_diskBudget > m_fs.m_bytesWritten ? m_fs.m_diskBudget - m_fs.m_bytesWritten : 0;
            if (n > room)
                return errnoError("Schreibfehler", m_path, ENOSPC);
            auto s = m_inner->write(buf, n);
            if (s)
                m_fs.m_bytesWritten += n;
            return s;
        }
        Status sync() override
        {
            std::lock_guard guard(m_fs.m_lock);
            if (m_fs.m_syncErr != 0)
                return errnoError("Schreibfehler", m_path, m_fs.m_syncErr);
            return m_inner->sync();
        }
        void startWriteback() override { m_inner->startWriteback(); }
        Status close() override { return m_inner->close(); }

    private:
        FaultyFileSystem& m_fs;
        std::unique_ptr<OutputFile> m_inner;
        std::string m_path;
    };

    static bool pathContains(const std::string& path, const std::string& part)
    {
#ifdef _WIN32
        auto slashes = [](std::string s) {
            for (char& c : s)
                if (c == '\\')
                    c = '/';
            return s;
        };
        return slashes(path).find(slashes(part)) != std::string::npos;
#else
        return path.find(part) != std::string::npos;
#endif
    }

    bool isVanished(const std::string& path) const
    {
        for (const auto& part : m_vanished)
            if (pathContains(path, part))
                return true;
        return false;
    }

    // The error a rule asks for, or nothing.
    std::optional<Error> check(Op op, const std::string& path, const char* what) const
    {
        if (op != Op::ListDir && op != Op::Create && op != Op::CreateDirs && isVanished(path))
            return errnoError(what, path, ENOENT);
        for (const auto& r : m_rules)
            if (r.op == op && pathContains(path, r.part))
                return errnoError(what, path, r.err);
        return std::nullopt;
    }

    // Workers of a run call in from several threads.
    mutable std::recursive_mutex m_lock;
    FileSystem& m_inner;
    std::vector<Rule> m_rules;
    std::vector<std::string> m_vanished;
    int m_writes = 0;
    int m_reads = 0;
    int m_failWriteAt = 0;
    int m_failReadAt = 0;
    int m_writeErr = EIO;
    int m_readErr = EIO;
    int m_syncErr = 0;
    int m_folderSyncErr = 0;
    Dates m_dates = Dates::Kept;
    std::function<void(const std::string&, int)> m_readHook;
    std::vector<std::pair<std::string, std::string>> m_pseudo;
    std::vector<std::vector<std::string>> m_folderSyncs;
    std::uint64_t m_bytesWritten = 0;
    std::uint64_t m_diskBudget = UINT64_MAX;
    std::vector<std::string> m_created;
    std::vector<std::pair<std::string, std::string>> m_renames;
};

}  // namespace tessaro::test_support
