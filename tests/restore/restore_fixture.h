#pragma once
// Shared pieces of the restore tests: a private temporary folder per test
// with a source tree, a store and a folder for new targets; a fixed time
// zone; a log in memory; stores made by the real writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "restore/restore_command.h"
#include "restore/restore_engine.h"
#include "store/compression.h"
#include "store/store_paths.h"
#include "store/versioned_copy.h"
#include "system/file_system.h"

namespace tessaro::restore_test {

inline const std::string kMacron = "\xC2\xAF";  // "¯"
inline const std::string kKey = "Schl\xC3\xBC" "ssel 42";

class MemoryLog : public LogSink {
public:
    void append(const std::string& line) override { lines.push_back(line); }
    std::size_t lineCount() const override { return lines.size(); }
    void clear() override { lines.clear(); }
    std::vector<std::string> lines;
};

inline std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

// A file tree in memory: relative path -> (bytes, date).
struct FileState {
    std::string bytes;
    LocalDateTime date;
    bool operator==(const FileState&) const = default;
};
using Tree = std::map<std::string, FileState>;

inline std::ostream& operator<<(std::ostream& os, const FileState& f)
{
    return os << f.bytes.size() << " bytes, " << formatGerman(f.date);
}

class RestoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        std::string tmpl = tempBase() + "/tessaro-restore-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        // The private temporary folder (TempPath) of this test, and of the
        // programs it starts, lies inside its own folder too.
        setenv("TMPDIR", m_dir.c_str(), 1);
        m_src = m_dir + "/Quelle";
        m_store = m_dir + "/Ziel";
        m_new = m_dir + "/Neu";
        std::filesystem::create_directories(m_src);
        run.ctx.log = &log;
    }
    void TearDown() override
    {
        setenv("TMPDIR", tempBase().c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }
    // TMPDIR as the test program found it.
    static const std::string& tempBase()
    {
        static const std::string base = [] {
            const char* t = std::getenv("TMPDIR");
            return std::string(t && *t ? t : "/tmp");
        }();
        return base;
    }

    static void writeFile(const std::string& path, const std::string& body, const LocalDateTime& t)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
        setTime(path, t);
    }
    static void setTime(const std::string& path, const LocalDateTime& t)
    {
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = fromLocal(t);
        ts[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    static bool exists(const std::string& path)
    {
        return std::filesystem::exists(std::filesystem::symlink_status(path));
    }
    static std::string readFile(const std::string& path)
    {
        auto r = readWholeFile(path);
        return r ? *r : std::string("<unreadable>");
    }
    static LocalDateTime dateOf(const std::string& path)
    {
        auto t = realFileSystem().modTime(path);
        return t ? *t : LocalDateTime{};
    }
    // A version file written by the store writer from `body`.
    void writeVersion(const std::string& versionFile, const std::string& body, const LocalDateTime& t,
                      const std::string& key = "")
    {
        const std::string source = m_dir + "/version-source";
        writeFile(source, body, t);
        ASSERT_TRUE(theZip().WriteVersion(source, versionFile, key, t, RunContext{}));
        std::filesystem::remove(source);
    }
    // Backs up one backup-list entry text into m_store with the real writer.
    void backup(const std::string& entry, const std::string& key)
    {
        StoreRun store;
        store.key = key;
        BackupEntry(store, entry, m_store);
        ASSERT_EQ(store.filesFailed, 0u);
    }
    // The files below `dir` with bytes and dates.
    static Tree treeOf(const std::string& dir)
    {
        Tree out;
        if (!std::filesystem::exists(dir))
            return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                out[std::filesystem::relative(e.path(), dir).string()] = {readFile(e.path()), dateOf(e.path())};
        return out;
    }
    // Writes a tree below `dir`.
    static void plant(const std::string& dir, const Tree& tree)
    {
        for (const auto& [rel, f] : tree)
            writeFile(dir + "/" + rel, f.bytes, f.date);
    }
    // The store folder of a source folder (versioned modes: blanks as "¯").
    std::string storeOf(const std::string& sourceFolder) const
    {
        return EncodeSpaces(StoreFolderFor(m_store, sourceFolder));
    }

    std::string m_dir;
    std::string m_src;
    std::string m_store;
    std::string m_new;
    MemoryLog log;
    RestoreRun run;
};

}  // namespace tessaro::restore_test
