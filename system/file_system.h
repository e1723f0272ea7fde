#pragma once
// The file-system operations the core needs, behind one interface so that
// tests can inject faults (a failing write, a full disk, a file that vanishes
// between listing and opening). Paths are UTF-8 strings in the host's own
// form; modification times are local times at the 2-second resolution of a
// DOS date and time.
//
// The program is single-threaded: fileSystem() returns the instance in use,
// ScopedFileSystem swaps it for a test.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/clock.h"
#include "system/result.h"

namespace tessaro {

#ifdef _WIN32
inline constexpr char kPathSep = '\\';
#else
inline constexpr char kPathSep = '/';
#endif

enum class FileKind { Missing, File, Directory, Other };

struct DirEntry {
    std::string name;
    FileKind kind = FileKind::Other;  // of the link target for a symbolic link
    bool isSymlink = false;
    // Filled only when the listing was asked for details.
    LocalDateTime modTime;  // DOS resolution
    std::uint64_t size = 0;
    std::optional<std::uint32_t> permissionBits;  // POSIX mode & 0777; none on Windows
};

// What an open file is at one moment, to tell whether it changed while it
// was read.
struct FileState {
    std::uint64_t size = 0;
    LocalDateTime modTime;          // DOS resolution; zero when not known
    std::int64_t changeStamp = 0;   // modification time at the host's full
                                    // resolution (opaque); 0 when not known
    // The POSIX permission bits (mode & 0777); none on Windows, where access
    // follows the folder's rules.
    std::optional<std::uint32_t> permissionBits;

    bool operator==(const FileState&) const = default;
};

// The times of a file to set: the modification time, and the access time
// when given.
struct FileTimes {
    std::optional<LocalDateTime> access;
    LocalDateTime modification;
};

class InputFile {
public:
    virtual ~InputFile() = default;
    // Reads up to n bytes; 0 means end of file.
    virtual Result<std::size_t> read(void* buf, std::size_t n) = 0;
    virtual std::uint64_t size() const = 0;
    // The state of the open file now (fstat). Default: only the size at
    // opening.
    virtual Result<FileState> state() { return FileState{size(), {}, 0, std::nullopt}; }
};

class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Writes all n bytes or fails.
    virtual Status write(const void* buf, std::size_t n) = 0;
    // Forces the data to the disk.
    virtual Status sync() = 0;
    // Asks the system to start writing what was written so far to the disk
    // without waiting for it, so that a later sync() has little left to do
    // and a large file does not pile up in memory first. Only a hint: hosts
    // without such a call do nothing.
    virtual void startWriteback() {}
    // Closes the file; reports a late write error. Called by the destructor
    // too, silently, when the caller did not.
    virtual Status close() = 0;
};

// The POSIX permission bits a file is created with. Windows ignores them: a
// file there takes the access rules of its folder.
struct CreateMode {
    std::uint32_t bits = 0666;
    // false: a new file gets `bits` less the umask; a file that is replaced
    // keeps its own bits where they are narrower, so it is never more open
    // than `bits`. true: the file gets exactly `bits`.
    bool exact = false;

    static const CreateMode Normal;   // the user's default permissions
    static const CreateMode Private;  // readable and writable by the owner only (0600)
    // Never more open than `bits` (& 0777), less the umask.
    static constexpr CreateMode atMost(std::uint32_t bits) { return CreateMode{bits & 0777, false}; }
    // Exactly `bits` (& 0777), whatever the umask.
    static constexpr CreateMode exactly(std::uint32_t bits) { return CreateMode{bits & 0777, true}; }

    bool operator==(const CreateMode&) const = default;
};
inline constexpr CreateMode CreateMode::Normal{0666, false};
inline constexpr CreateMode CreateMode::Private{0600, true};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens for reading; other programs may keep reading and writing it.
    virtual Result<std::unique_ptr<InputFile>> openRead(const std::string& path) = 0;
    // Creates the file, replacing an existing one.
    virtual Result<std::unique_ptr<OutputFile>> createFile(const std::string& path,
                                                           CreateMode mode = CreateMode::Normal) = 0;
    // Creates the file only when the name is free (O_EXCL, CREATE_NEW):
    // ErrorCode::Exists when it is taken, also by a name that differs only
    // in case on a file system that ignores case. Two writers therefore
    // never share one file. Default: a look at the name, then createFile
    // (not atomic; for fakes).
    virtual Result<std::unique_ptr<OutputFile>> createNewFile(const std::string& path,
                                                              CreateMode mode = CreateMode::Normal);
    // Lists a folder without "." and "..", in the order the system gives.
    // withDetails fills modTime and size (one stat per entry).
    virtual Result<std::vector<DirEntry>> listDir(const std::string& dir, bool withDetails) = 0;
    // Names, kinds and the sizes of files only (no dates, no modes, and no
    // link flag beyond what the listing says): what a count of a tree
    // needs, without the cost of the dates. Default: listDir with details.
    virtual Result<std::vector<DirEntry>> listSizes(const std::string& dir) { return listDir(dir, true); }
    // What the path is (following symbolic links); Missing when it does not
    // exist or cannot be examined.
    virtual FileKind kind(const std::string& path) = 0;
    virtual Result<LocalDateTime> modTime(const std::string& path) = 0;
    // The modification times of several files of one folder (zero for a
    // name that does not exist or cannot be examined). The real file system
    // opens the folder once and looks each name up relative to it.
    virtual std::vector<LocalDateTime> modTimesIn(const std::string& dir, const std::vector<std::string>& names);
    virtual Result<std::uint64_t> fileSize(const std::string& path) = 0;
    // Sets the modification time and the access time to `t` (both given:
    // some drivers, exfat-fuse among them, answer a change of the
    // modification time alone with success and put in the current time).
    virtual Status setModTime(const std::string& path, const LocalDateTime& t) = 0;
    // Sets the times given; a time not given stays as it is. Default:
    // setModTime (which gives both).
    virtual Status setTimes(const std::string& path, const FileTimes& times);
    // Creates the folder and all missing parents; an existing folder is fine.
    virtual Status createDirs(const std::string& path) = 0;
    virtual Status removeFile(const std::string& path) = 0;
    virtual Status removeDir(const std::string& path) = 0;
    // Renames, replacing an existing target atomically.
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    // Clears a read-only mark so the file can be replaced.
    virtual Status makeWritable(const std::string& path) = 0;
    // Makes the data and the metadata of every named file durable on disk,
    // as if each had been synced on closing, at the cost of one flush of
    // each file system involved where the host has that. Default: nothing
    // (a fake file system has no disk).
    virtual Status syncFiles(const std::vector<std::string>& paths);
    // Makes the folder entries of the named files durable: a file renamed
    // into place survives a power cut from then on. POSIX syncs each folder
    // (one flush of the file system when there are many); Windows renames
    // with write-through already. Default: nothing.
    virtual Status syncFolderEntries(const std::vector<std::string>& paths);
    // Both in one go: the data of `files` (as syncFiles) and the folder
    // entries of `entries` (as syncFolderEntries; names renamed into place
    // before the call). POSIX: one flush of each file system involved,
    // however many files and folders. Default: the two calls, each only
    // when it has paths.
    virtual Status syncFilesAndEntries(const std::vector<std::string>& files,
                                       const std::vector<std::string>& entries);

    // The POSIX permission bits (mode & 0777) of what the path leads to
    // (following links); nullopt when it cannot be examined or the host has
    // no such bits (Windows).
    virtual std::optional<std::uint32_t> permissionBits(const std::string& path);
    // Sets them; hosts without such bits do nothing.
    virtual Status setPermissionBits(const std::string& path, std::uint32_t bits);
    // Creates one folder (its parent must exist) with at most `bits` less
    // the umask; an existing folder is fine and keeps its bits. Hosts
    // without such bits create it with the folder's inherited rules.
    virtual Status createDir(const std::string& path, std::uint32_t bits);
    // True when the path itself is a symbolic link (or on Windows a junction
    // or another name surrogate), whatever it points to.
    virtual bool isSymlink(const std::string& path);
    // The absolute path with every symbolic link resolved and no "." or
    // ".." left; an error when the path does not exist. Default: the
    // absolute path as it is.
    virtual Result<std::string> canonicalPath(const std::string& path);
    // The type of the pseudo file system (kernel and process information
    // such as "proc", "sysfs", "devtmpfs", "cgroup2") that holds the folder,
    // or "" for a file system with files of its own. A backup never descends
    // into one: it holds no user data and can read without end.
    virtual std::string pseudoFileSystem(const std::string& dir);
};

// The instance in use (the real file system unless a test swapped it).
FileSystem& fileSystem();
// The real file system of the host.
FileSystem& realFileSystem();

class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& fs);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* m_previous;
};

// ---- path text helpers (host form) ----

// a + separator + b, without doubling a separator at the joint.
std::string joinPath(std::string_view a, std::string_view b);
// Everything up to and without the last separator ("" when there is none).
std::string parentPath(std::string_view path);
// The part after the last separator.
std::string fileNamePart(std::string_view path);
// An absolute form of the path (relative to the current folder), unchanged
// when already absolute. No symbolic links are resolved.
std::string absolutePath(std::string_view path);
// absolutePath without "." and ".." components, doubled separators and a
// trailing separator (a root keeps its own: "/", "C:\\"), in the host's
// separators. Purely textual: no symbolic links are resolved.
std::string normalPath(std::string_view path);
// True when the text is an absolute path of this host: "/..." on POSIX; a
// drive letter, a colon and a separator (c:\Backups) or a network path
// (\\server\share) on Windows. A Windows-form path on POSIX, a path
// relative to the current folder or a drive-relative "c:x" is not: nothing
// may be written there on a user's behalf.
bool isAbsoluteHostPath(std::string_view path);
// True when a component of the path names a folder itself or its parent
// ("." or ".."). With `windowsRules` ("\" also separates) a component of
// dots and blanks only counts too, since Windows drops trailing dots and
// blanks. Such a path can lead somewhere else than its text says.
bool hasDotComponent(std::string_view path, bool windowsRules);

// ---- atomic replacement ----

// Writes a file under a temporary name beside the target and renames it over
// the target on commit(), so readers see the old file or the complete new
// one, never a part. Without commit() the temporary file is removed.
class AtomicFile {
public:
    // The suffix of the temporary names; files ending in it are leftovers of
    // an interrupted write and may be removed.
    static constexpr std::string_view kTempSuffix = ".tessaro-part";
    static std::string tempNameFor(const std::string& target);
    static bool isTempName(std::string_view name);

    // Creates the temporary file exclusively (the target's folder must
    // exist): tempNameFor(target), or when that is taken a name of its own
    // that ends in kTempSuffix too.
    static Result<AtomicFile> create(const std::string& target, CreateMode mode = CreateMode::Normal);

    AtomicFile(AtomicFile&&) noexcept;
    AtomicFile& operator=(AtomicFile&&) noexcept;
    ~AtomicFile();

    Status write(const void* buf, std::size_t n);
    // See OutputFile::startWriteback.
    void startWriteback();
    // Closes (with sync when durable) and renames over the target; when
    // durable, the folder's entry is synced too, so the new file survives a
    // power cut once this returns. A failure of that last sync is reported
    // although the file is in place.
    Status commit(bool durable);
    // The same, and gives the file the modification time `modTime` (unless
    // zero) after closing and before the rename, so the target never shows
    // up with the time of writing. A date the file system does not keep
    // (setModTimeChecked) fails the commit: with DateFault::Discard the
    // file is removed and the target stays as it was; with
    // DateFault::KeepFile (a restore, where the bytes matter more than the
    // date) the file replaces the target all the same and the
    // ErrorCode::DateNotKept error is returned after the rename.
    enum class DateFault { Discard, KeepFile };
    Status commit(bool durable, const LocalDateTime& modTime, DateFault onDateFault = DateFault::Discard);
    // Closes and dates the file but leaves it under its temporary name, for
    // a caller that syncs several files at once and then renames each
    // (FileSystem::syncFiles, rename). Returns the temporary path; from
    // then on removing it is the caller's business.
    Result<std::string> closeForLaterCommit(const LocalDateTime& modTime);
    // Removes the temporary file; the target stays as it was.
    void discard();
    const std::string& tempPath() const { return m_temp; }

private:
    AtomicFile(std::string target, std::string temp, std::unique_ptr<OutputFile> out);
    std::string m_target;
    std::string m_temp;
    std::unique_ptr<OutputFile> m_out;
};

// setModTime, then the date read back: a file system that answers success
// but keeps another date (a driver that ignores the change, one that puts
// in the current time) gives ErrorCode::DateNotKept. Compared at DOS
// resolution.
Status setModTimeChecked(const std::string& path, const LocalDateTime& t);

// Reads a whole (small) file.
Result<std::string> readWholeFile(const std::string& path);

}  // namespace tessaro
