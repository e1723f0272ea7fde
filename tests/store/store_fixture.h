#pragma once
// Shared pieces of the store walk tests: a private temporary folder per
// test, a fixed time zone, a run log in memory, and small file helpers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/compression.h"
#include "store/versioned_copy.h"
#include "system/file_system.h"

namespace tessaro::store_test {

// A run log that keeps its lines and may refuse lines beyond a capacity.
class MemoryLog : public LogSink {
public:
    explicit MemoryLog(std::size_t capacity = SIZE_MAX) : m_capacity(capacity) {}
    void append(const std::string& line) override
    {
        if (lines.size() < m_capacity)
            lines.push_back(line);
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
            if (l == line)
                return true;
        return false;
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
    virtual std::string tempBase() const
    {
        const char* t = std::getenv("TMPDIR");
        return t && *t ? t : "/tmp";
    }

    void SetUp() override
    {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        std::string tmpl = tempBase() + "/tessaro-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_src = m_dir + "/Quelle";
        m_store = m_dir + "/Ziel";
        std::filesystem::create_directories(m_src);
        run.ctx.log = &log;
        run.ctx.status = [this](std::string_view s) { statuses.emplace_back(s); };
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Writes a file (creating its folders) dated `t` plus `nanos`.
    static void writeFile(const std::string& path, const std::string& body, const LocalDateTime& t,
                          long nanos = 0)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << body;
        setTime(path, t, nanos);
    }
    static void setTime(const std::string& path, const LocalDateTime& t, long nanos = 0)
    {
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = fromLocal(t);
        ts[1].tv_nsec = nanos;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }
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
    // All files below `dir`, relative, sorted.
    static std::vector<std::string> filesBelow(const std::string& dir)
    {
        std::vector<std::string> out;
        if (!std::filesystem::exists(dir))
            return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (!e.is_directory())
                out.push_back(std::filesystem::relative(e.path(), dir).string());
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
