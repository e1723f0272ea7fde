#pragma once
// A FileSystem for tests that makes the real one behave, below one folder,
// like the FAT or exFAT file system of a USB drive: names that differ only
// in case are one file (the first spelling stays), and every file and
// folder reads back mode 0777 whatever it was made with. Everything else
// passes to the real file system. Safe from several threads (it keeps no
// state of its own).

#include <string>
#include <vector>

#include "store/store_names.h"
#include "system/file_system.h"

namespace tessaro::test_support {

class CaseInsensitiveFileSystem : public FileSystem {
public:
    explicit CaseInsensitiveFileSystem(std::string below) : m_below(std::move(below)) {}

    Result<std::unique_ptr<InputFile>> openRead(const std::string& p) override { return real().openRead(at(p)); }
    Result<std::unique_ptr<OutputFile>> createFile(const std::string& p, CreateMode m) override
    {
        return real().createFile(at(p), m);
    }
    Result<std::unique_ptr<OutputFile>> createNewFile(const std::string& p, CreateMode m) override
    {
        return real().createNewFile(at(p), m);
    }
    Result<std::vector<DirEntry>> listDir(const std::string& d, bool details) override
    {
        auto listed = real().listDir(at(d), details);
        if (listed && details && inside(d))
            for (DirEntry& e : *listed)
                e.permissionBits = 0777;
        return listed;
    }
    FileKind kind(const std::string& p) override { return real().kind(at(p)); }
    Result<LocalDateTime> modTime(const std::string& p) override { return real().modTime(at(p)); }
    Result<std::uint64_t> fileSize(const std::string& p) override { return real().fileSize(at(p)); }
    Status setModTime(const std::string& p, const LocalDateTime& t) override { return real().setModTime(at(p), t); }
    Status setTimes(const std::string& p, const FileTimes& t) override { return real().setTimes(at(p), t); }
    Status createDirs(const std::string& p) override { return real().createDirs(at(p)); }
    Status removeFile(const std::string& p) override { return real().removeFile(at(p)); }
    Status removeDir(const std::string& p) override { return real().removeDir(at(p)); }
    Status rename(const std::string& from, const std::string& to) override { return real().rename(at(from), at(to)); }
    Status makeWritable(const std::string& p) override { return real().makeWritable(at(p)); }
    Status syncFiles(const std::vector<std::string>& paths) override { return real().syncFiles(paths); }
    Status syncFolderEntries(const std::vector<std::string>& paths) override
    {
        return real().syncFolderEntries(paths);
    }
    std::optional<std::uint32_t> permissionBits(const std::string& p) override
    {
        if (inside(p))
            return real().kind(at(p)) == FileKind::Missing ? std::nullopt : std::optional<std::uint32_t>(0777);
        return real().permissionBits(p);
    }
    Status setPermissionBits(const std::string& p, std::uint32_t bits) override
    {
        return inside(p) ? Status() : real().setPermissionBits(p, bits);
    }
    Status createDir(const std::string& p, std::uint32_t bits) override { return real().createDir(at(p), bits); }
    bool isSymlink(const std::string& p) override { return real().isSymlink(at(p)); }
    Result<std::string> canonicalPath(const std::string& p) override { return real().canonicalPath(at(p)); }

private:
    static FileSystem& real() { return realFileSystem(); }

    bool inside(const std::string& p) const
    {
        return p.size() >= m_below.size() && p.compare(0, m_below.size(), m_below) == 0
               && (p.size() == m_below.size() || p[m_below.size()] == '/');
    }

    // The path with each component below m_below spelt as the entry that
    // is there already, when one differs from it only in case.
    std::string at(const std::string& p) const
    {
        if (!inside(p) || p.size() == m_below.size())
            return p;
        std::string done = m_below;
        std::size_t pos = m_below.size() + 1;
        while (pos <= p.size()) {
            std::size_t end = p.find('/', pos);
            if (end == std::string::npos)
                end = p.size();
            std::string part = p.substr(pos, end - pos);
            if (auto listed = realFileSystem().listDir(done, false)) {
                const std::string folded = FoldCase(part);
                for (const DirEntry& e : *listed)
                    if (FoldCase(e.name) == folded) {
                        part = e.name;
                        break;
                    }
            }
            done += "/" + part;
            pos = end + 1;
        }
        return done;
    }

    std::string m_below;
};

}  // namespace tessaro::test_support
