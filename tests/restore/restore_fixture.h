#pragma once
// Shared pieces of the restore tests: a private temporary folder per test
// with a source tree, a store and a folder for new targets; a fixed time
// zone; a log in memory; stores made by the real writer.

#include <gtest/gtest.h>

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
#include "tests/support/test_host.h"

namespace tessaro::restore_test {

inline const std::string kMacron = "\xC2\xAF";  // "¯"
inline const std::string kKey = "Schl\xC3\xBC" "ssel 42";

// Paths in the lines are kept with "/" separators (test::slashes).
class MemoryLog : public LogSink {
public:
    void append(const std::string& line) override { lines.push_back(test::slashes(line)); }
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
        test::useBerlinTime();
        // "/" between the parts on every host (test::slashes).
        m_dir = test::slashes(test::makeTempDir("tessaro-restore", tempBase()));
        ASSERT_FALSE(m_dir.empty());
        // The private temporary folder (TempPath) of this test, and of the
        // programs it starts, lies inside its own folder too.
        test::setEnv(kTempVariable, m_dir);
        m_src = m_dir + "/Quelle";
        m_store = m_dir + "/Ziel";
        m_new = m_dir + "/Neu";
        std::filesystem::create_directories(test::fsPath(m_src));
        run.ctx.log = &log;
    }
    void TearDown() override
    {
        test::setEnv(kTempVariable, tempBase());
        std::error_code ec;
        std::filesystem::remove_all(test::fsPath(m_dir), ec);
    }
    // The variable that names the temporary folder (GetTempPathW takes TMP
    // first), and its value as the test program found it.
    static constexpr const char* kTempVariable = test::kWindows ? "TMP" : "TMPDIR";
    static const std::string& tempBase()
    {
        static const std::string base = test::tempBase();
        return base;
    }

    static void writeFile(const std::string& path, const std::string& body, const LocalDateTime& t)
    {
        test::writeBytes(path, body);
        setTime(path, t);
    }
    static void setTime(const std::string& path, const LocalDateTime& t)
    {
        ASSERT_TRUE(test::setFileTime(path, t)) << path;
    }
    static bool exists(const std::string& path)
    {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(test::fsPath(path), ec));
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
        std::filesystem::remove(test::fsPath(source));
    }
    // Backs up one backup-list entry text into m_store with the real writer.
    void backup(const std::string& entry, const std::string& key)
    {
        StoreRun store;
        store.key = key;
        BackupEntry(store, entry, m_store);
        ASSERT_EQ(store.filesFailed, 0u);
    }
    // The files below `dir` with bytes and dates, named relative to it with
    // "/" between the parts.
    static Tree treeOf(const std::string& dir)
    {
        Tree out;
        const auto root = test::fsPath(dir);
        if (!std::filesystem::exists(root))
            return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) {
                const std::string path = test::utf8Of(e.path());
                out[test::utf8Of(std::filesystem::relative(e.path(), root).generic_u8string())] = {readFile(path),
                                                                                                 dateOf(path)};
            }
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
        return test::slashes(EncodeSpaces(StoreFolderFor(m_store, sourceFolder)));
    }

    std::string m_dir;
    std::string m_src;
    std::string m_store;
    std::string m_new;
    MemoryLog log;
    RestoreRun run;
};

}  // namespace tessaro::restore_test
