// What a restore must never do in the user's folders: open a file up to
// others, write through a link it did not make, leave half-written files
// behind, or restore a plain copy under a cut name.

#include <sys/stat.h>

#include "restore/restore_engine.h"
#include "restore_fixture.h"

namespace tessaro::restore_test {
namespace {

const LocalDateTime kMarch{2024, 3, 1, 10, 0, 0};
const LocalDateTime kApril{2024, 4, 2, 9, 30, 0};

#ifndef _WIN32
std::uint32_t bitsOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}
#endif

class RestoreSafetyTest : public RestoreFixture {
protected:
#ifndef _WIN32
    void SetUp() override
    {
        RestoreFixture::SetUp();
        m_umask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(m_umask);
        RestoreFixture::TearDown();
    }
    mode_t m_umask = 022;
#endif
};

// A restore keeps the mode of the file it replaces; a new file gets what
// its version's store folder and the version itself allow, never more than
// 0644.
TEST_F(RestoreSafetyTest, RestoredFilesKeepOrGetNoMoreThanTheirModes)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX mode bits";
#else
    const std::string store = storeOf(m_src);
    const struct {
        const char* name;
        std::uint32_t folderBits;   // of the store folder
        std::uint32_t versionBits;  // of the version file
        int existing;               // bits of the file replaced; -1: none
        std::uint32_t expected;
    } cases[] = {
        {"privat.txt", 0755, 0644, 0600, 0600},
        {"skript.sh", 0755, 0644, 0755, 0755},
        {"offen.txt", 0755, 0644, -1, 0644},
        {"gruppe.txt", 0775, 0664, -1, 0644},
        {"ordner.txt", 0700, 0644, -1, 0600},
        {"datei.txt", 0755, 0600, -1, 0600},
        {"beides.txt", 0750, 0640, -1, 0640},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = store + "/" + std::to_string(n);
        const std::string version = folder + "/" + c.name + ".00001.bkz";
        writeVersion(version, "Inhalt", kApril);
        ASSERT_EQ(::chmod(version.c_str(), c.versionBits), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderBits), 0);
        const std::string target = m_src + "/" + std::to_string(n++) + "/" + c.name;
        if (c.existing >= 0) {
            writeFile(target, "alt", kMarch);
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        EXPECT_EQ(RestoreEntry(run, version, "", store), EntryResult::Restored);
        EXPECT_EQ(readFile(target), "Inhalt");
        EXPECT_EQ(bitsOf(target), c.expected);
    }

    // A plain copy replacing a private file (restore --overwrite).
    const std::string plainStore = StoreFolderFor(m_store, m_src) + "/kopie";
    writeFile(plainStore + "/geheim.txt", "aus der Sicherung", kApril);
    writeFile(m_src + "/kopie/geheim.txt", "alt", kMarch);
    ASSERT_EQ(::chmod((m_src + "/kopie/geheim.txt").c_str(), 0600), 0);
    EXPECT_EQ(RestoreEntry(run, plainStore + "/geheim.txt", "", plainStore), EntryResult::Copied);
    EXPECT_EQ(readFile(m_src + "/kopie/geheim.txt"), "aus der Sicherung");
    EXPECT_EQ(bitsOf(m_src + "/kopie/geheim.txt"), 0600u);
#endif
}

// Below the chosen target a restore never follows a link it did not make:
// a linked folder or a linked file there gets the error line and nothing
// is written through it. The chosen target itself may be a link.
TEST_F(RestoreSafetyTest, LinksBelowTheTargetAreNotFollowed)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows (and Wine makes none)";
#else
    const std::string store = storeOf(m_src);
    writeVersion(store + "/sub/x.txt.00001.bkz", "x", kMarch);
    writeVersion(store + "/y.txt.00001.bkz", "y", kMarch);
    writeVersion(store + "/z.txt.00001.bkz", "z", kMarch);
    const std::string outside = m_dir + "/draussen";
    writeFile(outside + "/y.txt", "fremd", kMarch);
    std::filesystem::create_directories(m_dir + "/echt-neu");
    std::filesystem::create_directory_symlink(m_dir + "/echt-neu", m_new);  // chosen: allowed

    for (const std::string& base : {m_new, m_src}) {
        SCOPED_TRACE(base);
        std::filesystem::create_directories(base);
        std::filesystem::create_directory_symlink(outside, base + "/sub");
        std::filesystem::create_symlink(outside + "/y.txt", base + "/y.txt");
        log.lines.clear();
        run = RestoreRun{};
        run.ctx.log = &log;

        RestoreTree(run, store, base == m_new ? m_new : "", store);

        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "ERROR *****" + store + "/sub/x.txt.00001.bkz--->   nicht rückgesichert",
                                 "ERROR *****" + store + "/y.txt.00001.bkz--->   nicht rückgesichert",
                                 store + "/z.txt.00001.bkz--->   01.03.2024 10:00:00 " + base + "/z.txt",
                             }));
        EXPECT_EQ(run.failed, 2u);
        EXPECT_FALSE(exists(outside + "/x.txt"));
        EXPECT_EQ(readFile(outside + "/y.txt"), "fremd");
        EXPECT_TRUE(std::filesystem::is_symlink(base + "/y.txt"));
    }
    EXPECT_EQ(readFile(m_dir + "/echt-neu/z.txt"), "z");
#endif
}

// A restore cut off in the middle leaves "<name>.tessaro-part" in the
// user's folder; the next restore into that folder removes it (and only in
// the folders it restores into).
TEST_F(RestoreSafetyTest, LeftoversOfAnInterruptedRestoreAreRemoved)
{
    const std::string store = storeOf(m_src);
    writeVersion(store + "/sub/a.txt.00001.bkz", "a", kMarch);
    writeFile(m_new + "/sub/a.txt.tessaro-part", "halb", kMarch);
    writeFile(m_new + "/sub/b.txt.tessaro-part", "halb", kMarch);
    writeFile(m_new + "/anders/c.txt.tessaro-part", "halb", kMarch);
#ifndef _WIN32
    std::filesystem::create_symlink(m_dir + "/fremd", m_new + "/sub/d.txt.tessaro-part");
#endif

    RestoreTree(run, store, m_new, store);

    EXPECT_EQ(readFile(m_new + "/sub/a.txt"), "a");
    EXPECT_FALSE(exists(m_new + "/sub/a.txt.tessaro-part"));
    EXPECT_FALSE(exists(m_new + "/sub/b.txt.tessaro-part"));
#ifndef _WIN32
    EXPECT_TRUE(exists(m_new + "/sub/d.txt.tessaro-part")) << "a link is no leftover of ours";
#endif
    EXPECT_TRUE(exists(m_new + "/anders/c.txt.tessaro-part")) << "not restored into";
}

// A plain copy whose name ends in ".bkz" but is no version file name
// ("abcdefgh.bkz" of the original-version mode) would decode to a name cut
// by ten characters ("ab") and replace that file: it is refused with the
// error line. A name with ".bkz" elsewhere is an ordinary plain copy.
TEST_F(RestoreSafetyTest, PlainFileEndingInBkzIsRefused)
{
    const std::string plainStore = StoreFolderFor(m_store, m_src);
    writeFile(plainStore + "/abcdefgh.bkz", "Kopie", kApril);
    writeFile(plainStore + "/x.bkz.txt", "andere", kApril);
    writeFile(m_src + "/ab", "bleibt", kMarch);

    RestoreTree(run, plainStore, "", plainStore);

    EXPECT_EQ(readFile(m_src + "/ab"), "bleibt");
    EXPECT_EQ(readFile(m_src + "/x.bkz.txt"), "andere");
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"ERROR *****" + test::slashes(plainStore) + "/abcdefgh.bkz--->   nicht rückgesichert"});
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(run.filesCopied, 1u);
}

}  // namespace
}  // namespace tessaro::restore_test
