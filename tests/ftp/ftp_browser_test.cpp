// The FTP browser without its window: the listing as grid rows and tree
// nodes, the download names, and the commands against pyftpdlib with
// explicit TLS on loopback (connect, opening a third-level folder through
// its ancestors, downloads of a version file and of a plain file, deleting
// with the question, progress, abort, one command at a time).

#include <gtest/gtest.h>

#include "ftp/ftp_browser.h"
#include "ftp/ftptools.h"
#include "ftp_test_support.h"
#include "store/compression.h"
#include "system/host.h"

namespace tessaro {
namespace {

using namespace ftp_test;

// Password of the loopback server (given to it in SetUp) and of every set from set();
// testConnection with any other password must fail.
const char* const kPassword = "Br0wse!Pw";
// Key the version files are written with; downloads given any other key must fail to expand.
const char* const kKey = "Schlüssel7";

// ---- pure parts

TEST(FtpBrowserNames, DownloadTargetsStayInTheTemporaryFolder)
{
    // Each name goes to browserDownloadTarget with folder "/t/"; target is the whole expected
    // path, or null when the name must be refused.
    struct Case {
        const char* name;
        const char* target;  // nullptr: refused
    };
    // Every accepted name maps to the fixed stem "§tmp" in the folder, keeping only an extension.
    // For a lower-case version name the extension is the one before ".NNNNN.bkz"
    // (brief.doc.00003.bkz gives .doc, a.00001.bkz gives none). Upper-case BKZ is kept as it is.
    // Separators of either kind, dot-only names, a colon, a line break and the empty name are
    // refused.
    const Case cases[] = {
        {"brief.doc.00003.bkz", "/t/§tmp.doc"},
        {"report.pdf", "/t/§tmp.pdf"},
        {"BRIEF.DOC.00003.BKZ", "/t/§tmp.BKZ"},  // not a version file: stored as it comes
        {"README", "/t/§tmp"},
        {"a.00001.bkz", "/t/§tmp"},  // backed-up file without extension
        {".bkz", "/t/§tmp"},
        {"x./../../etc/passwd", nullptr},
        {"../../.bashrc", nullptr},
        {"..", nullptr},
        {".", nullptr},
        {"a\\..\\..\\b.txt", nullptr},
        {"evil.:stream", nullptr},
        {"line\nbreak.txt", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto t = browserDownloadTarget("/t/", c.name);
        if (c.target) {
            ASSERT_TRUE(t) << c.name;
            EXPECT_EQ(*t, c.target) << c.name;
        } else {
            // The streamed *t is evaluated only when the assertion fails, which is exactly when t
            // holds a path, so the wrong target is printed.
            ASSERT_FALSE(t) << c.name << " -> " << *t;
            // A refusal must carry ErrorCode::Unsafe, not some other failure.
            EXPECT_EQ(t.error().code, ErrorCode::Unsafe);
        }
    }
}

// Bytes are shown as kilobytes of 1024 with three decimals after a comma.
TEST(FtpBrowserNames, SizesInKilobytesWithTheDecimalComma)
{
    EXPECT_EQ(browserSizeText(0), "0,000 kB");
    // 1 byte is 0.00098 kB yet shows 0,001, and 1023 bytes shows 0,999 rather than 1,000.
    EXPECT_EQ(browserSizeText(1), "0,001 kB");
    EXPECT_EQ(browserSizeText(1023), "0,999 kB");
    EXPECT_EQ(browserSizeText(1024), "1,000 kB");
    // 12800 / 1024 = 12.5, hence "12,500".
    EXPECT_EQ(browserSizeText(12800), "12,500 kB");
    EXPECT_EQ(browserSizeText(3ull << 30), "3145728,000 kB");  // 3 GiB in full
    // 2^64−1 = 1024·(2^54−1) + 1023, so the integer part is 18014398509481983 and the fraction
    // 1023/1024 shows as ",999".
    EXPECT_EQ(browserSizeText(~0ull), "18014398509481983,999 kB");
}

TEST(FtpBrowserNames, ListingGivesRowsAndNodesButNeverDotsOrPaths)
{
    // Unix lines carry no year; with now in December 2026 the Dec 11 entry is dated 2026.
    const LocalDateTime now{2026, 12, 16, 12, 0, 0};
    // The lines are a "total" line, both dot entries, a folder with "$", one with a leading blank,
    // one whose name holds a slash, a Unix file and a DOS-style file line.
    const std::vector<std::string> lines = {
        "total 12",
        "drwxr-xr-x   2 u g 4096 Dec 10 09:30 .",
        "drwxr-xr-x   2 u g 4096 Dec 10 09:30 ..",
        "drwxr-xr-x   2 u g 4096 Dec 10 09:30 C$",
        "drwxr-xr-x   2 u g 4096 Dec 10 09:30  Leerzeichen",
        "drwxr-xr-x   2 u g 4096 Dec 10 09:30 a/b",
        "-rw-r--r--   1 u g 12800 Dec 11 10:05 brief.doc.00003.bkz",
        "12-01-26  08:15PM                 2048 report.pdf",
    };
    const RemoteDirView v = remoteDirView(lines, now);
    EXPECT_TRUE(v.listed);
    // Dots and "a/b" are dropped; the blank-led folder comes back as "Leerzeichen".
    EXPECT_EQ(v.dirs, (std::vector<std::string>{"C$", "Leerzeichen"}));
    ASSERT_EQ(v.rows.size(), 2u);
    EXPECT_EQ(v.rows[0].name, "brief.doc.00003.bkz");
    EXPECT_EQ(v.rows[0].attributes, "-rw-r--r--");
    EXPECT_EQ(v.rows[0].size, "12,500 kB");
    // Day first with a full year, as "11.12.2026 10:05".
    EXPECT_EQ(v.rows[0].date, "11.12.2026 10:05");
    EXPECT_EQ(v.rows[1].name, "report.pdf");
    // The DOS line has no permission column, so attributes stay empty.
    EXPECT_EQ(v.rows[1].attributes, "");
    // "12-01-26 08:15PM" is month-day-year with a 12-hour clock: 01.12.2026 20:15.
    EXPECT_EQ(v.rows[1].date, "01.12.2026 20:15");

    std::vector<std::string> many;
    for (int i = 0; i < 600; ++i)
        many.push_back("-rw-r--r--   1 u g 1 Dec 11 10:05 f" + std::to_string(i));
    const RemoteDirView m = remoteDirView(many, now);
    // The rows keep listing order from f0, so the last name f498 means the first 499 entries are
    // kept.
    ASSERT_EQ(m.rows.size(), kMaxBrowserRows);
    EXPECT_EQ(m.rows.back().name, "f498");
}

// ---- against the server

class RecordingBrowserHost : public FtpBrowserHost {
public:
    // Every enable/disable call is appended in order; tests read back() for the state left after a
    // command.
    void setCommandsEnabled(bool enabled) override { enabledStates.push_back(enabled); }
    void message(const std::string& text) override { messages.push_back(text); }
    // Records the question and returns answer, so a test decides whether a delete goes ahead.
    bool confirm(const std::string& text) override
    {
        questions.push_back(text);
        return answer;
    }
    bool openDocument(const std::string& path) override
    {
        opened.push_back(path);
        return true;
    }
    // With allowed false, connect is refused and kBusyWithRun is reported as a status.
    bool mayStart() const override { return allowed; }
    // Resets the abort flag of the linked RecordingFtpHost; the abort test expects the flag false
    // after an aborted download and a stale flag not to stop the next one.
    void clearAbortRequest() override
    {
        if (ftpHost)
            ftpHost->abort = false;
    }

    std::vector<bool> enabledStates;
    std::vector<std::string> messages, questions, opened;
    bool answer = true;
    bool allowed = true;
    // Not owned; SetUp points it at the fixture's ftpHost.
    RecordingFtpHost* ftpHost = nullptr;
};

// Each test gets its own temporary tree: a local temp folder for downloads and an FTP root served
// by pyftpdlib. The browser sits on a session that reports to the two recording hosts.
class FtpBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useBerlinTime();
        // Points the variable named by kCaFileVariable at the test PKI's CA for the TLS login to
        // the loopback server.
        setenv(kCaFileVariable, TestPki::get().ca.c_str(), 1);
        // The private temporary folder of this test.
        setenv("TMPDIR", (tmp.path() / "tmp").c_str(), 1);
        // The folder exists before TempPath is called. Downloads are expected at tempDir + "§tmp"
        // + extension.
        fs::create_directories(tmp.path() / "tmp");
        auto t = TempPath();
        ASSERT_TRUE(t);
        tempDir = *t;

        ftpRoot = tmp.path() / "ftp";
        // Under base /private/ the browser reaches this folder as the node path DS/C$/Daten.
        daten = ftpRoot / "private" / "DS" / "C$" / "Daten";
        // Alt holds one old version, so it cannot be deleted; Leer is empty and can be.
        fs::create_directories(daten / "Alt");
        fs::create_directories(daten / "Leer");
        fs::create_directories(ftpRoot / "private" / "DS" / "C$" / "Bilder");
        writeText(daten / "Alt" / "brief.doc.00001.bkz", "alt");
        // A version file as the backup writes it: compressed, enciphered.
        briefText = "Sehr geehrte Frau Müller,\n" + std::string(200000, 'x') + "\nMit freundlichen Grüßen\n";
        writeText(tmp.path() / "brief.doc", briefText);
        // The version file is compressed and enciphered with kKey; the plain text is kept in
        // briefText for comparison.
        ASSERT_TRUE(theZip().WriteVersion((tmp.path() / "brief.doc").string(), (daten / "brief.doc.00003.bkz").string(),
                                          kKey, LocalDateTime{}, RunContext{}));
        pdf = "%PDF-1.4\n";
        // 3 MiB of index-derived bytes after a PDF header, so a download can be compared byte for
        // byte and its progress checked.
        for (std::uint32_t i = 0; i < 3u * 1024 * 1024; ++i)
            pdf.push_back(static_cast<char>((i * 7919u) >> 3));
        writeText(daten / "report.pdf", pdf);

        FtpServer::Options o;
        o.root = ftpRoot;
        o.password = kPassword;
        server = std::make_unique<FtpServer>(o);
        browserHost.ftpHost = &ftpHost;
    }
    void TearDown() override
    {
        unsetenv(kCaFileVariable);
        unsetenv("TMPDIR");
    }
    BackupSet set() const { return loopbackFtpSet(*server, kPassword, true); }
    // Connected and in C$/Daten.
    void openDaten(FtpBrowser& b)
    {
        ASSERT_TRUE(b.connect(set()));
        RemoteDirView v;
        ASSERT_TRUE(b.openTreeNodeDir({"DS", "C$", "Daten"}, &v));
    }
    static std::vector<std::string> names(const RemoteDirView& v)
    {
        std::vector<std::string> out;
        for (const auto& r : v.rows)
            out.push_back(r.name);
        return out;
    }

    TempFolder tmp;
    fs::path ftpRoot, daten;
    std::string tempDir, briefText, pdf;
    std::unique_ptr<FtpServer> server;
    RecordingFtpHost ftpHost;
    RecordingBrowserHost browserHost;
    // Declared after both hosts and before browser: members are built in declaration order, and
    // each constructor takes the members above it.
    FtpSession session{ftpHost};
    FtpBrowser browser{session, browserHost};
};

TEST_F(FtpBrowserTest, ConnectListsTheBaseAndAThirdLevelNodeOpensThroughItsAncestors)
{
    writeText(ftpRoot / "private" / "oben.txt", "oben");
    auto base = browser.connect(set());
    ASSERT_TRUE(base) << base.error().describe();
    // The base from the set is kept with a leading and trailing slash.
    EXPECT_EQ(session.remoteBase, "/private/");
    EXPECT_EQ(base->dirs, (std::vector<std::string>{"DS"}));
    EXPECT_EQ(names(*base), (std::vector<std::string>{"oben.txt"}));
    // The 4-byte file "oben" shows as 0,004 kB.
    EXPECT_EQ(base->rows[0].size, "0,004 kB");

    // Cleared so only the commands of the node open below are counted.
    server->clearCommands();
    RemoteDirView v;
    ASSERT_TRUE(browser.openTreeNodeDir({"DS", "C$", "Daten"}, &v));
    std::vector<std::string> cwds;
    for (const auto& c : server->commands())
        if (c.rfind("CWD", 0) == 0)
            cwds.push_back(c);
    // The base is entered by its full path, then each ancestor by its bare name, one CWD per
    // level.
    EXPECT_EQ(cwds, (std::vector<std::string>{"CWD /private/", "CWD DS", "CWD C$", "CWD Daten"}));
    EXPECT_TRUE(ftpHost.logged("chdir /private/"));
    EXPECT_EQ(v.dirs, (std::vector<std::string>{"Alt", "Leer"}));
    auto n = names(v);
    std::sort(n.begin(), n.end());
    EXPECT_EQ(n, (std::vector<std::string>{"brief.doc.00003.bkz", "report.pdf"}));

    // A node whose folder is gone: no listing of another folder.
    fs::remove_all(ftpRoot / "private" / "DS" / "C$" / "Bilder");
    RemoteDirView gone;
    // The CWD into the removed Bilder fails, so the open fails and nothing is listed in place of
    // it.
    EXPECT_FALSE(browser.openTreeNodeDir({"DS", "C$", "Bilder"}, &gone));
    EXPECT_FALSE(gone.listed);
    // Every command gave the page's commands back.
    ASSERT_FALSE(browserHost.enabledStates.empty());
    EXPECT_TRUE(browserHost.enabledStates.back());
}

TEST_F(FtpBrowserTest, DownloadDeciphersAVersionFileAndKeepsAPlainFile)
{
    openDaten(browser);
    const std::string doc = browser.download("brief.doc.00003.bkz", kKey, false);
    EXPECT_EQ(doc, tempDir + "§tmp.doc");
    EXPECT_EQ(readText(doc), briefText);
    // No intermediate tmp.tmp is left in the temporary folder.
    EXPECT_FALSE(fs::exists(tempDir + "tmp.tmp"));
    ASSERT_FALSE(browserHost.messages.empty());
    EXPECT_EQ(browserHost.messages.back(), "Datei wurde nach " + doc + " heruntergeladen");

    // Leading blanks of the grid name are ignored; true also hands the file to openDocument.
    const std::string report = browser.download("  report.pdf", kKey, true);
    EXPECT_EQ(report, tempDir + "§tmp.pdf");
    EXPECT_EQ(readText(report), pdf);
    EXPECT_EQ(browserHost.opened, (std::vector<std::string>{report}));
    // The byte progress had the size from the start.
    ASSERT_FALSE(ftpHost.progress.empty());
    const std::pair<std::uint64_t, std::uint64_t> whole{pdf.size(), pdf.size()};
    // The last progress pair is (done, total), both equal to the file size.
    EXPECT_EQ(ftpHost.progress.back(), whole);

    // The wrong key: the error, nothing opened, nothing left behind.
    browserHost.messages.clear();
    // The failed expand leaves no file at the §tmp.doc path the first download had written.
    EXPECT_EQ(browser.download("brief.doc.00003.bkz", "falsch", true), "");
    EXPECT_EQ(browserHost.messages, (std::vector<std::string>{browsertext::kExpandFailed}));
    EXPECT_EQ(browserHost.opened.size(), 1u);
    EXPECT_FALSE(fs::exists(doc));

    // A plain download that fails says so.
    browserHost.messages.clear();
    // A missing remote file returns "", and its one message begins with kDownloadFailed.
    EXPECT_EQ(browser.download("fehlt.txt", kKey, false), "");
    ASSERT_EQ(browserHost.messages.size(), 1u);
    EXPECT_EQ(browserHost.messages[0].rfind(browsertext::kDownloadFailed, 0), 0u) << browserHost.messages[0];
}

// A "*:" entry keeps a version body under the plain name: with the set's
// list the download expands it; read without the set it stays as stored.
TEST_F(FtpBrowserTest, DownloadExpandsACompressedCopyOfTheSetsList)
{
    writeText(tmp.path() / "notiz.txt", "nur eine Notiz");
    ASSERT_TRUE(theZip().WriteVersion((tmp.path() / "notiz.txt").string(), (daten / "notiz.txt").string(), kKey,
                                      LocalDateTime{}, RunContext{}));
    // The stored body is read before any download: it is what the download without the entry must
    // return.
    const std::string stored = readText((daten / "notiz.txt").string());
    for (const bool withEntry : {true, false}) {
        SCOPED_TRACE(withEntry);
        BackupSet s = set();
        if (withEntry)
            s.ZS = {"C:\\Bilder", "*:C:\\Daten"};
        // Connecting again on each pass makes the set with or without ZS the one in use.
        ASSERT_TRUE(browser.connect(s));
        ASSERT_TRUE(browser.openTreeNodeDir({"DS", "C$", "Daten"}));
        const std::string got = browser.download("notiz.txt", kKey, false);
        EXPECT_EQ(got, tempDir + "§tmp.txt");
        EXPECT_EQ(readText(got), withEntry ? "nur eine Notiz" : stored);
    }
}

TEST_F(FtpBrowserTest, UpperCaseBkzIsAPlainFile)
{
    writeText(daten / "BRIEF.DOC.00001.BKZ", "roh");
    openDaten(browser);
    const std::string got = browser.download("BRIEF.DOC.00001.BKZ", kKey, false);
    EXPECT_EQ(got, tempDir + "§tmp.BKZ");
    EXPECT_EQ(readText(got), "roh");
}

TEST_F(FtpBrowserTest, DeletingAsksAndANonEmptyFolderStays)
{
    openDaten(browser);
    // No: nothing happens.
    browserHost.answer = false;
    // Declining the question returns false and leaves the file on the server.
    EXPECT_FALSE(browser.deleteFile("report.pdf"));
    EXPECT_TRUE(fs::exists(daten / "report.pdf"));
    EXPECT_EQ(browserHost.questions, (std::vector<std::string>{"Datei report.pdf auf dem FTP-Server löschen?"}));

    browserHost.answer = true;
    RemoteDirView after;
    // After a delete the view is refilled with the folder's remaining files.
    EXPECT_TRUE(browser.deleteFile("report.pdf", &after));
    EXPECT_FALSE(fs::exists(daten / "report.pdf"));
    EXPECT_EQ(names(after), (std::vector<std::string>{"brief.doc.00003.bkz"}));

    // The node's folder is removed in its parent, wherever the session was
    // last; a folder that is not empty stays, with the error shown.
    ASSERT_TRUE(browser.openTreeNodeDir({"DS"}));
    browserHost.messages.clear();
    // The session was last in DS, yet Alt is removed from Daten. The server refuses the non-empty
    // folder, and its error is shown after the "Fehler beim Löschen von Alt: " prefix.
    EXPECT_FALSE(browser.deleteDirectory({"DS", "C$", "Daten", "Alt"}));
    EXPECT_TRUE(fs::exists(daten / "Alt" / "brief.doc.00001.bkz"));
    ASSERT_EQ(browserHost.messages.size(), 1u);
    EXPECT_EQ(browserHost.messages[0].rfind("Fehler beim Löschen von Alt: ", 0), 0u) << browserHost.messages[0];
    EXPECT_EQ(browserHost.questions.back(), "Verzeichnis Alt auf dem FTP-Server löschen?");

    EXPECT_TRUE(browser.deleteDirectory({"DS", "C$", "Daten", "Leer"}));
    EXPECT_FALSE(fs::exists(daten / "Leer"));
    EXPECT_TRUE(fs::exists(daten));

    // The grid's folder was DS: a file command there walks back to it.
    writeText(ftpRoot / "private" / "DS" / "weg.txt", "x");
    writeText(daten / "weg.txt", "bleibt");
    // The grid's folder is DS, though the session last stood in Daten for the folder delete. Only
    // DS/weg.txt is removed.
    EXPECT_TRUE(browser.deleteFile("weg.txt"));
    EXPECT_FALSE(fs::exists(ftpRoot / "private" / "DS" / "weg.txt"));
    EXPECT_TRUE(fs::exists(daten / "weg.txt"));
}

TEST_F(FtpBrowserTest, AbortStopsTheTransferAndOneCommandRunsAtATime)
{
    openDaten(browser);
    int nested = 0;
    bool disabledDuringTransfer = false;
    // Runs the body once, at the first report after bytes have moved: done 0, a set abort flag and
    // the nested counter all skip it.
    ftpHost.onProgress = [&](std::uint64_t done, std::uint64_t) {
        if (done == 0 || ftpHost.abort || nested > 0)
            return;
        ++nested;
        // The last enable call before this point must have disabled the commands for the transfer.
        disabledDuringTransfer = !browserHost.enabledStates.empty() && !browserHost.enabledStates.back();
        // A second command in the middle of the transfer is refused.
        const std::size_t asked = browserHost.questions.size();
        EXPECT_FALSE(browser.deleteFile("brief.doc.00003.bkz"));
        EXPECT_EQ(browserHost.questions.size(), asked);
        EXPECT_EQ(browser.download("brief.doc.00003.bkz", kKey, false), "");
        EXPECT_TRUE(browser.busy());
        // "Sicherung abbrechen" / "Aktion abbrechen".
        ftpHost.abort = true;
    };
    // The aborted download returns "" and leaves no partial §tmp.pdf. Its flag is cleared again,
    // and the other file on the server is untouched.
    EXPECT_EQ(browser.download("report.pdf", kKey, false), "");
    EXPECT_TRUE(disabledDuringTransfer);
    EXPECT_FALSE(browser.busy());
    EXPECT_EQ(browserHost.messages.back(), browsertext::kTransferAborted);
    EXPECT_FALSE(fs::exists(tempDir + "§tmp.pdf"));
    EXPECT_FALSE(ftpHost.abort);
    EXPECT_TRUE(fs::exists(daten / "brief.doc.00003.bkz"));

    // The request is used up: the next download goes through.
    ftpHost.onProgress = nullptr;
    EXPECT_EQ(readText(browser.download("report.pdf", kKey, false)), pdf);

    // A stale request from before the command does not stop it either.
    ftpHost.abort = true;
    // The flag set before the command is cleared as the command starts, so this download
    // completes.
    EXPECT_EQ(readText(browser.download("report.pdf", kKey, false)), pdf);
}

TEST_F(FtpBrowserTest, TestConnectionAndARunThatHoldsTheSession)
{
    EXPECT_EQ(browser.testConnection(set()), "Verbindung hergestellt mit: localhost");
    BackupSet wrong = set();
    wrong.EFTPpassw = "Falsch!Pw";
    // The failure text begins with the host and must not repeat the password that was given.
    const std::string failed = browser.testConnection(wrong);
    EXPECT_EQ(failed.rfind("Keine Verbindung mit: localhost\n", 0), 0u) << failed;
    EXPECT_EQ(failed.find("Falsch!Pw"), std::string::npos);
    // A failed login is the error of "FTP-Verbindung herstellen" too.
    EXPECT_FALSE(browser.connect(wrong));

    browserHost.allowed = false;
    // The host refuses the start, and the status line says a run holds the session.
    EXPECT_FALSE(browser.connect(set()));
    EXPECT_EQ(ftpHost.statuses.back(), browsertext::kBusyWithRun);
}

}  // namespace
}  // namespace tessaro
