// The remote directory list (dirListHasDir, dirListFileDate), the upload's
// decisions and the purge plan of a remote version series. No network and
// no files: these run in every build, the Windows one included.

#include <gtest/gtest.h>

#include "ftp/remote_dir_list.h"
#include "ftp/upload_rules.h"
#include "system/file_system.h"

namespace tessaro {
namespace {

// Loads the whole text in one loadText call, so each test's list holds exactly the lines it gives
// and nothing from another test.
RemoteDirList listOf(const std::string& text)
{
    RemoteDirList l;
    l.loadText(text);
    return l;
}

TEST(RemoteDirList, DirectoryLinesNameTheirFolderOnlyAsAWholeTrailingPath)
{
    // The lines mix three forms: "DIR:" followed by a slash-separated server prefix and the set's
    // path, "DIR  " followed by a bare name, and a quoted file line with a date, which never
    // counts as a directory.
    const RemoteDirList mv = listOf(
        "DIR:/private/DS\\C$\\Daten\r\n"
        "DIR:/private/DS\\x\\x\r\n"
        "DIR:/private/DS\\C$\\XDS\\a\r\n"
        "DIR  DS\r\n"
        "DIR:/private/DS\\b\\DS\\a\r\n"
        "DIR:/home/DS/private/DS\\h\r\n"
        "\"D:\\ftp\\DS\\C$\\Daten\\x.txt.00001.bkz\";\"05.03.2015 14:07:33\"\r\n");
    struct {
        const char* path;
        bool has;
    } cases[] = {
        {"DS\\C$\\Daten", true},   {"DS\\C$", false},          {"S\\C$\\Daten", false},
        {"ds\\C$\\Daten", false},  {"DS\\x\\x", true},         {"DS\\x", false},
        {"DS\\a", false},        {"DS\\C$\\XDS\\a", true},
        {"DS", true},              {"DS\\C$\\Daten\\x.txt.00001.bkz", false},
        // a folder of the set named like the set: "DS\b\DS\a" is no "DS\a"
        {"DS\\b\\DS\\a", true},     {"DS\\b", false},
        // the server's prefix may hold the set's name too
        {"DS\\h", true},
    };
    // As the table shows, a path counts only when it is the whole part of a directory line after
    // the server prefix, in the same letter case, so a shorter path ("DS\C$"), a path cut inside a
    // name ("S\C$\Daten") or an inner tail ("DS\a" inside "DS\b\DS\a") each fail.
    for (const auto& c : cases)
        EXPECT_EQ(dirListHasDir(c.path, mv), c.has) << c.path;
}

TEST(RemoteDirList, FileDatesToTheMinute)
{
    // Each quoted line is a path and a date joined by ";"; the cases show that a listed path
    // containing the asked one deeper down, after another folder, does not match it.
    const RemoteDirList mv = listOf(
        "\"D:\\ftp\\kunde7\\private\\DS\\$\\n\\notes.txt.old\";\"01.01.2020 10:00:00\"\n"
        "\"D:\\ftp\\kunde7\\private\\DS\\$\\n\\notes.txt\";\"05.03.2015 14:07:33\"\n"
        "\"D:\\ftp\\kunde7\\private\\DS\\$\\n\\xa.txt\";\"06.03.2015 08:00:00\"\n"
        "\"DS\\top.txt\";\"7.3.2015 9:05:00\"\n"
        "\"D:\\ftp\\kunde7\\private\\DS\\b\\DS\\$\\n\\b.txt\";\"08.03.2015 08:00:00\"\n");
    // Dates come back cut to the minute and zero-padded: "7.3.2015 9:05:00" gives "07.03.2015
    // 09:05".
    struct {
        const char* path;
        const char* date;
    } cases[] = {
        {"DS\\$\\n\\notes.txt", "05.03.2015 14:07"},  // not the ".old" line before it
        {"DS\\$\\n\\a.txt", "01.01.1900 00:00"},      // "xa.txt" is another file
        {"DS\\top.txt", "07.03.2015 09:05"},
        {"DS\\$\\n\\missing.txt", "01.01.1900 00:00"},
        {"DS\\$\\n\\b.txt", "01.01.1900 00:00"},  // only "DS\b\DS\$\n\b.txt" is listed
        {"DS\\b\\DS\\$\\n\\b.txt", "08.03.2015 08:00"},
    };
    for (const auto& c : cases) {
        // A path that is not listed still yields a value, "01.01.1900 00:00", rather than a
        // failure; only the input of the next test makes the lookup fail.
        auto d = dirListFileDate(c.path, mv);
        ASSERT_TRUE(d) << c.path;
        EXPECT_EQ(*d, c.date) << c.path;
    }
}

TEST(RemoteDirList, UnreadableDatesAndMalformedLinesFail)
{
    // "gestern" is no date, so the lookup fails instead of falling back to the 1900 default.
    const RemoteDirList bad = listOf("\"D:\\DS\\a.txt\";\"gestern\"\n");
    EXPECT_FALSE(dirListFileDate("DS\\a.txt", bad));
    // A line that names the file without the quote-semicolon-quote form.
    const RemoteDirList malformed = listOf("D:\\DS\\a.txt 05.03.2015\n\"D:\\DS\\a.txt\";\"05.03.2015 14:07:33\"\n");
    // The malformed first line already names the file, and the lookup fails even though a
    // well-formed line for it follows.
    EXPECT_FALSE(dirListFileDate("DS\\a.txt", malformed));
}

TEST(RemoteDirList, ReadsByteOrderMarksAndTheAnsiCodePage)
{
    // The same line is fed in four byte forms, and each must give the same path and date.
    const std::string line = "\"DS\\a¯b.txt\";\"05.03.2015 14:07:33\"\r\n";
    // UTF-16 LE and BE with their marks
    std::u16string units = u"\"DS\\a¯b.txt\";\"05.03.2015 14:07:33\"\r\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // Each UTF-16 unit is split into its low and high byte, low first in the little-endian copy
    // and high first in the big-endian one, after the matching two-byte mark.
    for (char16_t u : units) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
        be += static_cast<char>(u >> 8);
        be += static_cast<char>(u & 0xFF);
    }
    const std::string utf8 = "\xEF\xBB\xBF" + line;
    // The code-page copy has no mark and writes the special character as one byte; the test
    // expects it to be read as the same name.
    const std::string ansi = "\"DS\\a\xAF" "b.txt\";\"05.03.2015 14:07:33\"\r\n";
    for (const std::string& bytes : {le, be, utf8, ansi}) {
        auto d = dirListFileDate("DS\\a¯b.txt", listOf(bytes));
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, "05.03.2015 14:07");
    }
}

TEST(RemoteDirList, AddedDirectoryLinesCount)
{
    RemoteDirList mv;
    EXPECT_FALSE(mv.hasDir("DS\\C$\\Neu"));
    // A line added after construction counts like a loaded one.
    mv.addLine("DIR:/private/DS\\C$\\Neu");
    EXPECT_TRUE(mv.hasDir("DS\\C$\\Neu"));
}

// ---- what the upload sends, and under which name ----

TEST(UploadDecision, AStoreFileIsSentWhenTheRemoteCopyIsMissingOlderOrOfAnotherSize)
{
    // The local file is 10 bytes and from 14:07; before and after lie about an hour either side.
    const LocalDateTime local{2026, 3, 5, 14, 7, 0};
    const LocalDateTime before{2026, 3, 5, 13, 0, 0};
    const LocalDateTime after{2026, 3, 5, 15, 0, 0};
    struct {
        const char* what;
        std::optional<RemoteCopy> remote;
        std::int64_t difference;
        bool send;
    } cases[] = {
        {"not on the server", std::nullopt, 0, true},
        {"remote older", RemoteCopy{before, 10}, 0, true},
        {"remote newer, same size", RemoteCopy{after, 10}, 0, false},
        {"remote newer, size unknown", RemoteCopy{after, std::nullopt}, 0, false},
        {"remote newer, cut short", RemoteCopy{after, 4}, 0, true},
        {"remote newer, new content of another size", RemoteCopy{after, 12}, 0, true},
        {"same minute", RemoteCopy{local, 10}, 0, false},
        {"server clock two hours behind", RemoteCopy{before, 10}, 7200, false},
    };
    // As the cases show, the copy is sent when missing, older, or newer with a known size other
    // than 10; an unknown size or the same minute sends nothing. The difference is in seconds:
    // with 7200, the remote 13:00 counts as 15:00, newer than 14:07, so nothing is sent.
    for (const auto& c : cases)
        EXPECT_EQ(remoteCopyStale(local, 10, c.remote, c.difference), c.send) << c.what;
}

TEST(UploadDecision, RewrittenFilesArePlainCopiesAndNewestOnlyVersions)
{
    const std::string sep(1, kPathSep);
    // Turns '/' into kPathSep so one case table serves both platforms.
    auto inStore = [&](std::string p) {
        for (char& c : p)
            if (c == '/')
                c = kPathSep;
        return p;
    };
#ifdef _WIN32
    // Going by the cases, a folder entry with a leading "*" or "*:" has its version files
    // (".NNNNN.bkz") counted, one without it only its plain copies. A store name writes a blank as
    // '¯', so "Nur¯Neueste" is the listed "Nur Neueste".
    const RewrittenStoreFiles rewritten({"*D:\\Nur Neueste", "D:\\Daten", "*:D:\\Beides", "*D:\\Einzeln.txt"});
    const std::string root = "D$/";
#else
    const RewrittenStoreFiles rewritten({"*/Nur Neueste", "/Daten", "*:/Beides", "*/Einzeln.txt"});
    const std::string root = "$/";
#endif
    struct {
        const char* path;
        bool rewritten;
    } cases[] = {
        {"Nur¯Neueste/a.txt.00001.bkz", true},
        {"Nur¯Neueste/sub/b.txt.00001.bkz", true},
        {"Nur¯Neueste2/a.txt.00001.bkz", false},
        {"Daten/a.txt.00001.bkz", false},
        {"Daten/a.txt.00002.bkz", false},
        {"Daten/plain.txt", true},        // a plain copy wherever it lies
        {"Beides/x.txt", true},
        {"Einzeln.txt.00001.bkz", true},
        {"Einzeln.txt2.00001.bkz", false},
    };
    // Only whole names match: "Nur¯Neueste2" and "Einzeln.txt2" are not the listed folder or file.
    for (const auto& c : cases)
        EXPECT_EQ(rewritten.contains(inStore(root + c.path)), c.rewritten) << c.path;
    // An empty set still counts a plain copy, but no version file.
    EXPECT_TRUE(RewrittenStoreFiles().contains("top.txt"));
    EXPECT_FALSE(RewrittenStoreFiles().contains(inStore("$/a/b.txt.00003.bkz")));
}

TEST(UploadDecision, TheTemporaryNamesAreNeverAFileOfTheFolder)
{
    auto folder = [](std::initializer_list<const char*> names) {
        FolderNames f;
        for (const char* n : names)
            f.add(n);
        return f;
    };
    // The name starts as "tmp.tmp" and gains a '~' while a folder entry has it in any letter case;
    // a version file of that name does not block it. asideName does the same with ".alt".
    EXPECT_EQ(uploadTempName(folder({})), "tmp.tmp");
    EXPECT_EQ(uploadTempName(folder({"a.txt", "tmp.tmp.00001.bkz"})), "tmp.tmp");
    EXPECT_EQ(uploadTempName(folder({"a.txt", "TMP.TMP"})), "tmp.tmp~");
    EXPECT_EQ(uploadTempName(folder({"tmp.tmp", "tmp.tmp~"})), "tmp.tmp~~");
    EXPECT_EQ(asideName("a.txt", folder({"a.txt"})), "a.txt.alt");
    EXPECT_EQ(asideName("a.txt", folder({"a.txt", "A.TXT.ALT"})), "a.txt.alt~");
}

// ---- purge plan ----

std::vector<SeriesMember> series(const std::string& stem, int n, LocalDateTime date = {2026, 1, 1, 12, 0, 0})
{
    // Members are numbered from 00001 with five-digit padding and all share one date, so only the
    // limits decide.
    std::vector<SeriesMember> m;
    for (int i = 1; i <= n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%05d.bkz", i);
        m.push_back({stem + buf, date});
    }
    return m;
}

TEST(PurgePlan, ByCountKeepsTheFirstAndTheNewest)
{
    const LocalDateTime now{2026, 1, 10, 12, 0, 0};
    using V = std::vector<std::string>;
    // 2 selects the count rule, 0 no rule. The first version is always kept and counted: 8 members
    // with 5 kept leave 00001 and 00005 to 00008, so 00002 to 00004 go. With 1 or 0 kept, only
    // 00001 stays.
    EXPECT_EQ(planSeriesPurge(series("a", 8), 2, 5, 0, now), (V{"a.00002.bkz", "a.00003.bkz", "a.00004.bkz"}));
    EXPECT_EQ(planSeriesPurge(series("a", 6), 2, 3, 0, now), (V{"a.00002.bkz", "a.00003.bkz", "a.00004.bkz"}));
    EXPECT_EQ(planSeriesPurge(series("a", 3), 2, 1, 0, now), (V{"a.00002.bkz", "a.00003.bkz"}));
    EXPECT_EQ(planSeriesPurge(series("a", 3), 2, 0, 0, now), (V{"a.00002.bkz", "a.00003.bkz"}));
    EXPECT_EQ(planSeriesPurge(series("a", 5), 2, 5, 0, now), V{});
    EXPECT_EQ(planSeriesPurge(series("a", 3), 0, 1, 0, now), V{});
}

TEST(PurgePlan, ByAgeTakesTheNewestTooButNeverTheFirst)
{
    // With 10 days from 31.01 15:00, the limit falls at the start of that day, 21.01.2026 00:00,
    // and a member is purged when its time plus one hour is before it.
    const LocalDateTime now{2026, 1, 31, 15, 0, 0};
    using V = std::vector<std::string>;
    // everything 30 days old, limit 10 days: all but 00001
    EXPECT_EQ(planSeriesPurge(series("a", 3, {2026, 1, 1, 12, 0, 0}), 1, 0, 10, now),
              (V{"a.00002.bkz", "a.00003.bkz"}));
    // the hour of tolerance: limit is 21.01.2026 00:00
    auto m = series("a", 3);
    m[1].modified = {2026, 1, 20, 22, 59, 0};  // + 1 h = 23:59, before the limit
    m[2].modified = {2026, 1, 20, 23, 30, 0};  // + 1 h = 00:30, not before
    // The purged 00002 is not the newest here, but in the first case the newest 00003 is purged as
    // well.
    EXPECT_EQ(planSeriesPurge(m, 1, 0, 10, now), V{"a.00002.bkz"});
    // a member named like a first version is never chosen
    m = series("a", 2, {2025, 1, 1, 0, 0, 0});
    // A name holding the first version's number is kept even though it is a year old.
    m[1].name = "a.00001.x.00002.bkz";
    EXPECT_EQ(planSeriesPurge(m, 1, 0, 10, now), V{});
}

}  // namespace
}  // namespace tessaro
