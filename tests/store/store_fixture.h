#pragma once
// Shared pieces of the store walk tests: a private temporary folder per
// test, a fixed time zone, a run log in memory, and small file helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/compression.h"
#include "store/versioned_copy.h"
#include "system/file_system.h"
#include "tests/support/test_host.h"

namespace tessaro::store_test {

// A run log that keeps its lines and may refuse lines beyond a capacity.
// Paths in the lines are kept with "/" separators (test::slashes).
class MemoryLog : public LogSink {
public:
    explicit MemoryLog(std::size_t capacity = SIZE_MAX) : m_capacity(capacity) {}
    void append(const std::string& line) override
    {
        if (lines.size() < m_capacity)
            lines.push_back(test::slashes(line));
    }
    std::size_t lineCount() const override { return lines.size(); }
    void clear() override
    {
        lines.clear();
        ++clears;
    }
    bool contains(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l == test::slashes(line))
                return true;
        return false;
    }
    // The lines without the reason lines that follow error lines
    // ("Grund: ..."), for tests about which lines come, not why.
    std::vector<std::string> withoutReasons() const
    {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(kReasonLinePrefix, 0) != 0)
                out.push_back(l);
        return out;
    }
    std::vector<std::string> lines;
    int clears = 0;

private:
    std::size_t m_capacity;
};

class StoreFixture : public ::testing::Test {
protected:
    // The base folder of the test's temporary folder; tmpfs variants
    // override it.
    virtual std::string tempBase() const { return test::tempBase(); }

    void SetUp() override
    {
        test::useBerlinTime();
        m_dir = test::slashes(test::makeTempDir("tessaro-store", tempBase()));
        ASSERT_FALSE(m_dir.empty());
        m_src = m_dir + "/Quelle";
        m_store = m_dir + "/Ziel";
        std::filesystem::create_directories(test::fsPath(m_src));
        run.ctx.log = &log;
        run.ctx.status = [this](std::string_view s) { statuses.push_back(test::slashes(std::string(s))); };
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(test::fsPath(m_dir), ec);
    }

    // Writes a file (creating its folders) dated `t` plus `nanos`.
    static void writeFile(const std::string& path, const std::string& body, const LocalDateTime& t,
                          long nanos = 0)
    {
        test::writeBytes(path, body);
        setTime(path, t, nanos);
    }
    static void setTime(const std::string& path, const LocalDateTime& t, long nanos = 0)
    {
        ASSERT_TRUE(test::setFileTime(path, t, nanos)) << path;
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
    // The body of a version file, deciphered with `key` and inflated.
    std::string inflate(const std::string& versionFile, const std::string& key)
    {
        const std::string out = m_dir + "/inflated";
        auto s = theZip().ReadVersion(versionFile, out, key, LocalDateTime{}, RunContext{});
        EXPECT_TRUE(s) << versionFile << ": " << (s ? "" : s.error().describe());
        return readFile(out);
    }
    // All files below `dir`, relative with "/" between the parts, sorted.
    static std::vector<std::string> filesBelow(const std::string& dir)
    {
        std::vector<std::string> out;
        const auto root = test::fsPath(dir);
        if (!std::filesystem::exists(root))
            return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (!e.is_directory()) {
                const std::u8string rel = std::filesystem::relative(e.path(), root).generic_u8string();
                out.emplace_back(rel.begin(), rel.end());
            }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string m_dir;
    std::string m_src;
    std::string m_store;
    MemoryLog log;
    std::vector<std::string> statuses;
    StoreRun run;
};

}  // namespace tessaro::store_test
