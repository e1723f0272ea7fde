// Version files made durable in batches: what is synced when, when a file is
// reported saved, and what a killed run leaves.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <map>

#include "store/store_paths.h"
#include "store/version_batch.h"
#include "store_fixture.h"
#include "tests/support/faulty_file_system.h"

namespace tessaro::store_test {
namespace {

using test_support::FaultyFileSystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const LocalDateTime kMarch{2026, 3, 1, 10, 0, 0};

// Records syncs and renames, in order, with the names of the files only.
class Recorder : public FaultyFileSystem {
public:
    std::vector<std::string> events;

    Status syncFiles(const std::vector<std::string>& paths) override
    {
        events.push_back("sync data " + names(paths));
        return FaultyFileSystem::syncFiles(paths);
    }
    Status syncFolderEntries(const std::vector<std::string>& paths) override
    {
        events.push_back("sync entries " + names(paths));
        return FaultyFileSystem::syncFolderEntries(paths);
    }
    Status rename(const std::string& from, const std::string& to) override
    {
        events.push_back("rename " + fileNamePart(to));
        return FaultyFileSystem::rename(from, to);
    }

private:
    static std::string names(const std::vector<std::string>& paths)
    {
        std::string out;
        for (const std::string& p : paths)
            out += (out.empty() ? "" : " ") + fileNamePart(p);
        return out;
    }
};

class VersionBatchTest : public StoreFixture {
protected:
    Clock::time_point now{};
    VersionBatch batch{[this] { return now; }};
    Recorder fs;

    // A complete file under a temporary name, handed to the batch; its
    // Done records "told NAME" or "told NAME: error".
    void add(const std::string& name, std::uint64_t bytes = 10)
    {
        const std::string target = m_dir + "/" + name;
        const std::string temp = target + ".tessaro-part";
        writeFile(temp, name, kMarch);
        batch.add(temp, target, bytes, [this, name](const Status& s) {
            fs.events.push_back("told " + name + (s ? "" : ": error"));
        });
    }
    void note(const std::string& text)
    {
        batch.addNote([this, text] { fs.events.push_back("note " + text); });
    }
};

// A file is told only after a flush that came after its rename: the flush
// that makes one batch's data durable makes the renames before it durable
// too, so there is one flush a batch.
TEST_F(VersionBatchTest, FilesAreToldAfterTheFlushThatFollowsTheirRename)
{
    ScopedFileSystem use(fs);
    add("a");
    note("nach a");
    add("b");
    batch.advance();
    add("c");
    note("nach c");
    batch.advance();
    batch.flush();
    EXPECT_EQ(fs.events, (std::vector<std::string>{
                             "sync data a.tessaro-part b.tessaro-part",
                             "rename a",
                             "rename b",
                             "sync data c.tessaro-part",
                             "sync entries a b",
                             "told a",
                             "note nach a",
                             "told b",
                             "rename c",
                             "sync entries c",
                             "told c",
                             "note nach c",
                         }));
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(filesBelow(m_dir), (std::vector<std::string>{"a", "b", "c"}));
    for (const char* f : {"a", "b", "c"})
        EXPECT_EQ(readFile(m_dir + "/" + f), f);
}

// A batch is due after a second, or at 64 MiB, whichever comes first;
// nothing waiting is never due.
TEST_F(VersionBatchTest, DueByAgeOrBytes)
{
    ScopedFileSystem use(fs);
    EXPECT_FALSE(batch.full());
    note("allein");
    now += 5s;
    EXPECT_FALSE(batch.full()) << "notes alone are never due";
    add("a");
    now += 999ms;
    EXPECT_FALSE(batch.full());
    now += 1ms;
    EXPECT_TRUE(batch.full());
    batch.advance();
    EXPECT_FALSE(batch.full());
    add("b", VersionBatch::kMaxBytes - 1);
    EXPECT_FALSE(batch.full());
    add("c", 1);
    EXPECT_TRUE(batch.full());
    batch.flush();
}

// A flush that fails removes the waiting files and tells them the error;
// the batch before it stays in place but is told the error too, since its
// names may not be on the disk.
TEST_F(VersionBatchTest, AFailedFlushRemovesWhatWaitsAndReportsWhatWasRenamed)
{
    ScopedFileSystem use(fs);
    add("a");
    batch.advance();
    add("b");
    fs.failSync();
    batch.advance();
    fs.reset();
    batch.flush();
    EXPECT_EQ(fs.events, (std::vector<std::string>{
                             "sync data a.tessaro-part",
                             "rename a",
                             "sync data b.tessaro-part",
                             "told a: error",
                             "told b: error",
                         }))
        << "b is never renamed";
    EXPECT_TRUE(exists(m_dir + "/a"));
    EXPECT_FALSE(exists(m_dir + "/b"));
    EXPECT_FALSE(exists(m_dir + "/b.tessaro-part"));
}

#ifndef _WIN32
// A run killed with SIGKILL in the middle of many small files leaves no
// partial version: every version file under its own name is complete and
// carries its source's date, every file the log called saved is in place,
// and the next run completes the store without a second version of any
// file. The batch's clock runs fast, so several batches are on their way
// when the kill comes.
TEST_F(VersionBatchTest, KilledRunLeavesNoPartialVersionAndTheNextRunCompletes)
{
    std::map<std::string, std::string> sources;
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 60; ++f) {
            const std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt";
            const std::string body = std::string(static_cast<std::size_t>(40 + (d * 60 + f) % 400), 'x') + rel;
            writeFile(m_src + "/" + rel, body, kMarch);
            sources[rel] = body;
        }
    const std::string key = "geheim";

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        const int out = pipeFds[1];
        struct PipeLog : LogSink {
            int fd;
            std::size_t n = 0;
            void append(const std::string& line) override
            {
                const std::string l = line + "\n";
                (void)!::write(fd, l.data(), l.size());
                ++n;
            }
            std::size_t lineCount() const override { return n; }
            void clear() override {}
        } pipeLog;
        pipeLog.fd = out;
        FaultyFileSystem faulty;
        int opened = 0;
        faulty.onRead([&](const std::string&, int nth) {
            if (nth == 1 && ++opened == 500)
                (void)!::write(out, "#KILL\n", 6);
        });
        ScopedFileSystem use(faulty);
        StoreRun r;
        r.ctx.log = &pipeLog;
        r.key = key;
        r.workers = 2;
        auto fake = std::make_shared<Clock::time_point>();
        r.pending.setClock([fake] { return *fake += 4ms; });
        BackupEntry(r, m_src, m_store);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::FILE* in = ::fdopen(pipeFds[0], "r");
    ASSERT_NE(in, nullptr);
    std::vector<std::string> logged;
    bool killed = false;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        if (l == "#KILL" && !killed) {
            ::kill(child, SIGKILL);
            killed = true;
        } else {
            logged.push_back(l);
        }
    }
    std::fclose(in);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill";

    const std::string storeFolder = StoreFolderFor(m_store, m_src);
    std::size_t complete = 0;
    for (const std::string& name : filesBelow(storeFolder)) {
        if (AtomicFile::isTempName(fileNamePart(name)))
            continue;
        ASSERT_TRUE(name.size() > 10 && name.ends_with(".00001.bkz")) << name;
        const std::string rel = name.substr(0, name.size() - 10);
        ASSERT_TRUE(sources.count(rel)) << name;
        EXPECT_EQ(inflate(storeFolder + "/" + name, key), sources[rel]) << name;
        EXPECT_EQ(dateOf(storeFolder + "/" + name), kMarch) << name;
        ++complete;
    }
    for (const std::string& l : logged) {
        if (l.rfind(m_src + "/", 0) != 0)
            continue;
        const std::string rel = l.substr(m_src.size() + 1);
        EXPECT_TRUE(exists(storeFolder + "/" + rel + ".00001.bkz")) << "logged as saved, not in place: " << l;
    }
    EXPECT_LT(complete, sources.size());

    StoreRun next;
    MemoryLog nextLog;
    next.ctx.log = &nextLog;
    next.key = key;
    next.workers = 2;
    BackupEntry(next, m_src, m_store);
    EXPECT_EQ(next.filesFailed, 0u);
    EXPECT_EQ(next.filesWritten, sources.size() - complete);
    std::vector<std::string> expected;
    for (const auto& [rel, body] : sources)
        expected.push_back(rel + ".00001.bkz");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesBelow(storeFolder), expected) << "one version each, no leftovers";
    std::size_t i = 0;
    for (const auto& [rel, body] : sources)
        if (i++ % 7 == 0) {  // a sample: the complete ones were all read above
            EXPECT_EQ(inflate(storeFolder + "/" + rel + ".00001.bkz", key), body) << rel;
        }
}
#endif

}  // namespace
}  // namespace tessaro::store_test
