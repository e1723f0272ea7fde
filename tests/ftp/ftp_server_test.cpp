// The session, the upload and the remote purge against a real FTP server:
// pyftpdlib with explicit TLS on loopback, started and stopped by each test,
// with certificates of the tests' own CA (trusted through TESSARO_CA_FILE).
// The directory and purge services are scripted fakes.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ftp/ftp_steps.h"
#include "ftp/ftptools.h"
#include "report/run_log.h"
#include "run/backup_run.h"
#include "system/power.h"
#include "ftp_test_support.h"

namespace tessaro {
namespace {

using namespace ftp_test;

// The login password handed to both the server and the sets; several tests search every text the
// code shows for it, so it must be distinctive enough never to appear by chance.
const char* const kPassword = "Geh3im!Pw";

// Each test gets a fresh temporary folder holding the server's root and a local store. SetUp
// points the client's CA variable at the tests' own CA, so certificates from TestPki verify, and
// routes the run context's log and abort polling into this fixture.
class FtpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time-difference expectations assume a local clock ahead of the UTC listings, so the
        // zone is fixed before any session measures it.
        useBerlinTime();
        // The variable is process-wide; TearDown removes it again so nothing leaks into a later
        // test.
        setenv(kCaFileVariable, TestPki::get().ca.c_str(), 1);
        ftpRoot = tmp.path() / "ftp";
        // Only "private" is made: the sets use "private/" as their base, and the set folder below
        // it is left for the upload (or a test) to create.
        fs::create_directories(ftpRoot / "private");
        store = tmp.path() / "store";
        ctx.log = &log;
        // The lambda reads abortFlag at every poll, so a progress callback can raise it in the
        // middle of a transfer.
        ctx.abortRequested = [this] { return abortFlag; };
    }
    void TearDown() override
    {
        // The service ports are set by only some tests, so all three are cleared here every time.
        unsetenv(kCaFileVariable);
        unsetenv("TESSARO_DIRSERVICE_PORT");
        unsetenv("TESSARO_PURGESERVICE_PORT");
    }
    // Root and password are overwritten, so a test's Options only choose TLS, certificates or
    // write failures. Assigning a new server destroys the previous one, whose destructor stops its
    // process.
    void startServer(FtpServer::Options o = {})
    {
        o.root = ftpRoot;
        o.password = kPassword;
        server = std::make_unique<FtpServer>(o);
    }
    // Needs startServer first, since the port comes from the running server.
    BackupSet ftpSet(bool passive) const { return loopbackFtpSet(*server, kPassword, passive); }
    // A small store: nested folders, names with blanks, umlauts, "¯" and
    // the store's "$" folder, versions of one file.
    void makeStore()
    {
        // Five files in all; the " put" counts of the upload tests rely on this number.
        writeText(store / "$/home/anna/Daten/brief.doc.00001.bkz", "erste Fassung");
        // 300 KiB: the size the progress check and the half-failed put look for.
        writeText(store / "$/home/anna/Daten/brief.doc.00002.bkz", std::string(300 * 1024, 'z'));
        writeText(store / "$/home/anna/Meine¯Bilder/Übergröße äöüß.jpg.00001.bkz", "bild");
        writeText(store / "$/home/anna/leer.txt.00001.bkz", "");
        writeText(store / "top.txt", "oben");
        // Every file is made a day old, so a later setAge with a negative value makes a rewritten
        // file clearly newer than its remote copy.
        for (const auto& e : fs::recursive_directory_iterator(store))
            if (e.is_regular_file())
                setAge(e.path(), 86400);
    }
    // Where the set's files land on the server's disk: base "private/" plus set folder "DS".
    fs::path remoteSet() const { return ftpRoot / "private" / "DS"; }
    // Counts only commands that start with the prefix, and only those logged since the last
    // clearCommands.
    int countCommands(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& c : server->commands())
            if (c.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }

    TempFolder tmp;
    fs::path ftpRoot, store;
    std::unique_ptr<FtpServer> server;
    RecordingRunHost host;
    MemoryLog log;
    RunContext ctx;
    bool abortFlag = false;
};

// The bool parameter selects passive (true) or active (false) data connections; the name lambda
// labels each instance.
class FtpModeTest : public FtpServerTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Modes, FtpModeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "passive" : "active"; });

TEST_P(FtpModeTest, ConnectsOverTlsBeforeTheLoginAndMeasuresTheClock)
{
    // A folder left over from an earlier measurement; openftp must cope with it and remove it, as
    // checked further down.
    fs::create_directories(ftpRoot / "private" / "Timecheck");  // left over: made again and removed
    startServer();
    RecordingFtpHost h;
    FtpSession session(h);
    ASSERT_TRUE(session.openftp(ftpSet(GetParam())));
    EXPECT_EQ(h.countLogged(ftptext::kConnectFailed), 0) << h.everything();
    EXPECT_EQ(session.remoteBase, "/private/");
    EXPECT_EQ(session.currentRemoteDir, "/private");
    // pyftpdlib lists in UTC; the clock here is Berlin's: one or two hours,
    // plus the seconds the listing leaves out.
    const std::int64_t offset = std::abs(session.timeDifference) >= 7200 ? 7200 : 3600;
    EXPECT_GE(session.timeDifference, offset);
    EXPECT_LT(session.timeDifference, offset + 60);
    // The logged difference shows the whole hours with a leading zero, e.g. "01:00:" for 3600.
    EXPECT_EQ(h.countLogged("Zeitdifferenz: 0" + std::to_string(offset / 3600) + ":00:"), 1) << h.everything();
    EXPECT_FALSE(fs::exists(ftpRoot / "private" / "Timecheck"));
    EXPECT_TRUE(h.loggedEnding(" OHNE Verzeichnisdienst"));

    // at() gives the index of the first command with that prefix, or cmds.size() when none came,
    // so a missing command compares as the last.
    const auto cmds = server->commands();
    const auto at = [&](const std::string& p) {
        return std::find_if(cmds.begin(), cmds.end(), [&](const std::string& c) { return c.rfind(p, 0) == 0; })
               - cmds.begin();
    };
    // TLS is negotiated before anything else, so the user name and password only travel encrypted.
    EXPECT_EQ(at("AUTH TLS"), 0);
    EXPECT_LT(at("AUTH TLS"), at("USER"));
    EXPECT_LT(at("PASS"), at("PBSZ 0"));
    EXPECT_LT(at("PBSZ 0"), at("PROT P"));
    // Passive mode must use EPSV, active mode EPRT.
    EXPECT_TRUE(server->received(GetParam() ? "EPSV" : "EPRT"));
    EXPECT_TRUE(server->received("LIST"));
    EXPECT_EQ(h.everything().find(kPassword), std::string::npos);
}

TEST_P(FtpModeTest, UploadMirrorsTheStoreAndSendsOnlyWhatChanged)
{
    makeStore();
    startServer();
    FtpSteps s(host, ctx);
    BackupSet set = ftpSet(GetParam());
    ASSERT_TRUE(s.ftpTransferStep(set, store.string()));
    // treeOf compares relative paths and contents, so this proves every store file arrived intact.
    EXPECT_EQ(treeOf(remoteSet()), treeOf(store)) << log.text();
    EXPECT_EQ(log.lines.front(), "******************FTP************************");
    EXPECT_EQ(log.lines.back(), "*******************FTP***********************");
    EXPECT_TRUE(log.has((store / "top.txt").string() + " put"));
    // One put per file of makeStore.
    EXPECT_EQ(log.count(" put"), 5);
    EXPECT_EQ(log.count("F E H L E R"), 0);
    EXPECT_EQ(host.buttons.front(), (std::pair<bool, std::string>{false, "An FTP übertragen"}));
    // The byte progress of the large file reached its end.
    EXPECT_TRUE(std::any_of(host.progress.begin(), host.progress.end(), [](const auto& p) {
        return p.second == 300u * 1024 && p.first == p.second;
    }));
    EXPECT_FALSE(fs::exists(remoteSet() / "tmp.tmp"));

    // Nothing changed: nothing is sent.
    server->clearCommands();
    log.lines.clear();
    ASSERT_TRUE(s.ftpTransferStep(set, store.string()));
    EXPECT_EQ(log.count(" put"), 0) << log.text();
    EXPECT_EQ(countCommands("STOR"), 0);
    // For an unchanged file the status line ends with its path and " older".
    const std::string older = "  " + (store / "top.txt").string() + " older";
    EXPECT_TRUE(std::any_of(host.statuses.begin(), host.statuses.end(),
                            [&](const std::string& t) { return t.ends_with(older); }));

    // A newest-only file rewritten in place: replaced through tmp.tmp,
    // renamed over the old copy, which is never deleted first.
    const fs::path changed = store / "$/home/anna/Daten/brief.doc.00002.bkz";
    writeText(changed, "neue Fassung");
    // Two minutes in the future: newer than the copy sent in the first run.
    setAge(changed, -120);
    server->clearCommands();
    log.lines.clear();
    ASSERT_TRUE(s.ftpTransferStep(set, store.string()));
    EXPECT_EQ(readText(remoteSet() / "$/home/anna/Daten/brief.doc.00002.bkz"), "neue Fassung");
    EXPECT_EQ(log.count(" put"), 1) << log.text();
    const auto cmds = server->commands();
    // The new content goes to tmp.tmp first and is then renamed; without a DELE the old copy stays
    // until the rename replaces it.
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "STOR tmp.tmp"), cmds.end());
    EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "DELE brief.doc.00002.bkz"), cmds.end());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "RNTO brief.doc.00002.bkz"), cmds.end());
    EXPECT_FALSE(fs::exists(remoteSet() / "$/home/anna/Daten/tmp.tmp"));
}

TEST_P(FtpModeTest, UploadWithTheDirectoryListAndPurgeThroughTheService)
{
    makeStore();
    startServer();
    // Each connection runs the script: Aktdir.zip is rebuilt from the remote tree as it stands,
    // then "fertig" is sent; the second run thus gets a list of the full tree.
    FakeService dirService({FakeService::call([&] { writeAktdir(remoteSet(), "DS"); }), FakeService::line("fertig")});
    FakeService purgeService({FakeService::line("Purge-Auftrag angenommen")});
    // The client finds both fake services through these variables; TearDown removes them.
    setenv("TESSARO_DIRSERVICE_PORT", std::to_string(dirService.port()).c_str(), 1);
    setenv("TESSARO_PURGESERVICE_PORT", std::to_string(purgeService.port()).c_str(), 1);
    BackupSet set = ftpSet(GetParam());
    set.MitVZ = true;
    // With CBNoFTP the transfer is refused when the directory service fails, as the next test
    // shows.
    set.CBNoFTP = true;
    FtpSteps s(host, ctx);
    ASSERT_TRUE(s.ftpTransferStep(set, store.string()));
    EXPECT_TRUE(s.session().dirServiceReady);
    EXPECT_EQ(treeOf(remoteSet()), treeOf(store)) << log.text();
    EXPECT_TRUE(log.has("Lade Verzeichnis von DS"));
    EXPECT_TRUE(log.has("Verzeichnis von DS geladen"));
    EXPECT_EQ(log.count(" put von:"), 5) << log.text();
    // Folders it made are recorded, so the second file of a new folder does
    // not make it again.
    EXPECT_TRUE(s.session().mv.hasDir("DS\\$\\home\\anna\\Daten"));
    EXPECT_EQ(countCommands("MKD /private/DS/$/home/anna/Daten"), 1);
    // The request line is the user name and the set folder, ended by CRLF.
    EXPECT_EQ(dirService.requests()[0], "testerDS\r\n");

    // Second run: the list says everything is there; no listing per folder.
    server->clearCommands();
    log.lines.clear();
    ASSERT_TRUE(s.ftpTransferStep(set, store.string()));
    EXPECT_EQ(log.count(" put"), 0) << log.text();
    EXPECT_EQ(countCommands("STOR"), 0);
    // Only the clock measurement and openftp may list; every folder's contents come from the list.
    EXPECT_LE(countCommands("LIST"), 2);  // the clock measurement and openftp

    // The purge step uses the service the FTP step found.
    log.lines.clear();
    set.VOpt = kVOptByCount;
    set.EAnz = "5";
    s.ftpPurgeStep(set, store.string());
    ASSERT_EQ(purgeService.requests().size(), 1u);
    // The purge request joins user and set folder with "?"-separated fields, ending in the count
    // 5.
    EXPECT_EQ(purgeService.requests()[0], "testerDS?2?5\r\n");
    EXPECT_TRUE(log.has("*******************FTP--Purge angenommen***********************")) << log.text();
    EXPECT_EQ(log.lines.back(), "*******************FTP-Purge***********************");
}

TEST_F(FtpServerTest, NoUploadWithoutTheDirectoryServiceWhenSoSet)
{
    makeStore();
    startServer();
    // Any reply other than the expected one leaves the directory service not ready.
    FakeService dirService({FakeService::line("nixda")});
    setenv("TESSARO_DIRSERVICE_PORT", std::to_string(dirService.port()).c_str(), 1);
    BackupSet set = ftpSet(true);
    set.MitVZ = true;
    set.CBNoFTP = true;
    FtpSteps s(host, ctx);
    EXPECT_FALSE(s.ftpTransferStep(set, store.string()));
    ASSERT_GE(log.lines.size(), 3u);
    // The refusal comes third from last, before the closing lines of the step.
    EXPECT_EQ(log.lines[log.lines.size() - 3], "Keine FTP-Übertragung ohne Verzeichnisserver!");
    EXPECT_EQ(log.lines.back(), "*******************FTP***********************");
    EXPECT_EQ(countCommands("STOR"), 0);
    // treeOf of a missing folder is empty, so this also holds if the set folder was never made.
    EXPECT_TRUE(treeOf(remoteSet()).empty());
}

TEST_F(FtpServerTest, StoreRootWithABlankUploadsBothOfItsForms)
{
    // Versioned files lie below the "¯" form of the root, plain copies
    // below the root as written; both belong to the one remote tree.
    const fs::path root = tmp.path() / "Meine Sicherung";
    // The versioned file lies below the "¯" form of the root; the plain copy below the root as
    // written.
    const fs::path encoded = tmp.path() / "Meine¯Sicherung";
    writeText(encoded / "$/d/a.txt.00001.bkz", "versioniert");
    writeText(root / "$/d/plain.txt", "original");
    setAge(encoded / "$/d/a.txt.00001.bkz", 3600);
    setAge(root / "$/d/plain.txt", 3600);
    startServer();
    FtpSteps s(host, ctx);
    // The root is passed with its blank; both trees must merge into one remote set.
    ASSERT_TRUE(s.ftpTransferStep(ftpSet(true), root.string()));
    const std::map<std::string, std::string> expected = {{"$/d/a.txt.00001.bkz", "versioniert"},
                                                         {"$/d/plain.txt", "original"}};
    EXPECT_EQ(treeOf(remoteSet()), expected) << log.text();
}

TEST_F(FtpServerTest, NamesWithLineBreaksAreNeverSent)
{
    // A file name from a backed-up folder must not smuggle a second command
    // to the server ("...\r\nDELE ..."): such files are reported and left
    // out, the rest goes up.
    writeText(store / "$/d/ok.txt.00001.bkz", "ok");
    // A CR LF in the name: sent as is, it would become a separate DELE command.
    writeText(store / "$/d/x\r\nDELE geheim.txt", "böse");
    writeText(store / "$/e\nRMD d/y.00001.bkz", "böse");
    // The remote file such an injected DELE would remove; it must survive.
    writeText(remoteSet() / "$/d/geheim.txt", "bleibt");
    startServer();
    FtpSteps s(host, ctx);
    ASSERT_TRUE(s.ftpTransferStep(ftpSet(true), store.string()));
    EXPECT_EQ(treeOf(remoteSet()), (std::map<std::string, std::string>{{"$/d/geheim.txt", "bleibt"},
                                                                       {"$/d/ok.txt.00001.bkz", "ok"}}));
    EXPECT_EQ(countCommands("DELE geheim"), 0);
    EXPECT_EQ(countCommands("RMD d"), 0);
    EXPECT_EQ(log.count("Zeilenumbruch im Namen"), 2) << log.text();
    // The skipped names count as errors, yet the step itself returns true.
    EXPECT_TRUE(s.outcome().hasErrors());
}

TEST_F(FtpServerTest, APutThatFailsHalfWayLeavesTheRemoteFileAsItWas)
{
    makeStore();
    const fs::path failFile = tmp.path() / "fail-writes";
    FtpServer::Options o;
    // The server reads its write limit from this file; it does not exist yet, so the first run
    // succeeds.
    o.failWritesFile = failFile;
    startServer(o);
    FtpSteps s(host, ctx);
    BackupSet set = ftpSet(true);
    ASSERT_TRUE(s.ftpTransferStep(set, store.string()));
    const fs::path remoteBig = remoteSet() / "$/home/anna/Daten/brief.doc.00002.bkz";
    // The remote copy before the failing put, 300 KiB of the first run.
    const std::string before = readText(remoteBig);
    ASSERT_EQ(before.size(), 300u * 1024);

    // The server's disk fills up after 50,000 bytes of the next upload.
    writeText(failFile, "50000");
    const fs::path changed = store / "$/home/anna/Daten/brief.doc.00002.bkz";
    // 200 KiB of new content, two minutes newer, so the next run must send it.
    writeText(changed, std::string(200 * 1024, 'n'));
    setAge(changed, -120);
    log.lines.clear();
    server->clearCommands();
    ASSERT_TRUE(s.ftpTransferStep(set, store.string()));
    // The put went to tmp.tmp and no RNTO followed, so the old copy is untouched.
    EXPECT_EQ(digest(readText(remoteBig)), digest(before));
    // After the failure the session reconnects and returns to the folder it was in.
    EXPECT_EQ(log.count("put reconnect"), 1) << log.text();
    EXPECT_EQ(log.count("chd reconnect to /private/DS/$/home/anna/Daten"), 1) << log.text();
    EXPECT_EQ(countCommands("RNTO brief.doc.00002.bkz"), 0);

    // The next run, with room again, sends it.
    fs::remove(failFile);
    log.lines.clear();
    ASSERT_TRUE(s.ftpTransferStep(set, store.string()));
    EXPECT_EQ(digest(readText(remoteBig)), digest(std::string(200 * 1024, 'n')));
}

TEST_F(FtpServerTest, AbortStopsTheRunningTransferAndTheWalk)
{
    makeStore();
    // 8 MiB, large enough for progress reports while the transfer is still running.
    writeText(store / "$/home/anna/Daten/gross.bin.00001.bkz", std::string(8 * 1024 * 1024, 'g'));
    setAge(store / "$/home/anna/Daten/gross.bin.00001.bkz", 3600);
    startServer();
    FtpSteps s(host, ctx);
    int cleared = 0;
    // Counts how often the step uses up the abort request, and resets the flag as it would.
    s.clearAbortRequested = [&] {
        abortFlag = false;
        ++cleared;
    };
    // Only the big file exceeds 1 MiB, so the abort is raised partway through it and through no
    // other file.
    host.onProgress = [&](std::uint64_t done, std::uint64_t total) {
        if (total > 1024 * 1024 && done > 0 && done < total)
            abortFlag = true;  // "Sicherung abbrechen" during the big file
    };
    // An aborted transfer still returns true; the abort is reported through outcome().
    EXPECT_TRUE(s.ftpTransferStep(ftpSet(true), store.string()));
    EXPECT_TRUE(s.outcome().aborted);
    EXPECT_EQ(cleared, 1);
    // The half-sent big file never reaches its final name on the server.
    EXPECT_FALSE(fs::exists(remoteSet() / "$/home/anna/Daten/gross.bin.00001.bkz"));
    EXPECT_EQ(log.count("F E H L E R"), 0) << log.text();
    // the stop is used up: the session lists and transfers again
    EXPECT_FALSE(s.session().transferAborted);
}

// "Sicherung abbrechen" during an upload stops that transfer and the walk;
// the request is used up there, so the run's FTP purge, mail and the
// question after the run still come.
TEST_F(FtpServerTest, AbortDuringTheRunsUploadIsUsedUpAndTheRunGoesOn)
{
    // Answers every question with no and does not wait, so the run ends quickly.
    class Host : public RunHost {
    public:
        std::function<void(std::uint64_t, std::uint64_t)> onProgress;
        std::vector<std::string> asked;
        void setTransferProgress(std::uint64_t done, std::uint64_t total) override
        {
            if (onProgress)
                onProgress(done, total);
        }
        bool ask(const Question& q) override
        {
            asked.push_back(q.caption);
            return false;  // the machine stays on
        }
        void waitMs(int) override {}
    };
    // Shutdown requests are recorded instead of carried out; cleared again after the run.
    RecordingPowerControl power;
    setPowerControl(&power);
    makeStore();
    writeText(store / "$/home/anna/Daten/gross.bin.00001.bkz", std::string(8 * 1024 * 1024, 'g'));
    setAge(store / "$/home/anna/Daten/gross.bin.00001.bkz", 3600);
    startServer();

    BackupSet set = ftpSet(true);
    set.edZiel1 = store.string();
    // A single target: the store this test filled.
    set.EdZiel2.clear();
    set.VOpt = kVOptByCount;
    set.EAnz = "5";
    // Shutdown after the run, so the question is asked and can be checked.
    set.cbAus = kAusShutdown;
    set.cbmail = false;
    RunFields fields;
    fields.Edit1 = (tmp.path() / "job.set").string();
    RunLog runLog;
    Host runHost;
    // The abort goes through the run's fields, as the button would set it.
    runHost.onProgress = [&](std::uint64_t done, std::uint64_t total) {
        if (total > 1024 * 1024 && done > 0 && done < total)
            fields.abortRequested = true;
    };
    BackupRun run(set, fields, runLog, runHost);
    run.SaveAusfuehren();
    setPowerControl(nullptr);

    const std::vector<std::string>& lines = runLog.lines();
    // The FTP purge ran despite the aborted upload.
    const auto purge = std::find(lines.begin(), lines.end(), "******************FTPPurge************************");
    ASSERT_NE(purge, lines.end());
    EXPECT_FALSE(fs::exists(remoteSet() / "$/home/anna/Daten/gross.bin.00001.bkz"));
    // The question came once and was answered no, so no power call was made.
    EXPECT_EQ(runHost.asked, std::vector<std::string>{"PC herunterfahren"});
    EXPECT_TRUE(power.calls.empty());
    EXPECT_EQ(run.outcome().end, RunEnd::AbortedByUser);
}

TEST_F(FtpServerTest, RemotePurgeByCountAndByAge)
{
    startServer();
    const fs::path x = remoteSet() / "$/x";
    // Eight versions a.00001 to a.00008 of one file.
    for (int i = 1; i <= 8; ++i)
        writeText(x / ("a.0000" + std::to_string(i) + ".bkz"), "v");
    // two series side by side: a.b never counts for a
    const fs::path y = remoteSet() / "$/y";
    // Two series of two versions each; if a.b counted for a, a would have four.
    for (const char* n : {"a.00001.bkz", "a.00002.bkz", "a.b.00001.bkz", "a.b.00002.bkz"})
        writeText(y / n, "v");
    // An empty folder, which no purge may remove.
    fs::create_directories(remoteSet() / "$/leer");

    FtpSteps s(host, ctx);
    BackupSet set = ftpSet(true);
    set.VOpt = kVOptByCount;
    set.EAnz = "5";
    s.ftpPurgeStep(set, store.string());
    EXPECT_EQ(log.lines.front(), "******************FTPPurge************************");
    EXPECT_EQ(log.lines.back(), "*******************FTP-Purge***********************");
    EXPECT_EQ(log.count("FTP--Purge"), 0) << log.text();
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(x))
        left.insert(e.path().filename().string());
    // Limit 5 of 8 versions: the first version and the four newest stay, 00002 to 00004 go.
    EXPECT_EQ(left, (std::set<std::string>{"a.00001.bkz", "a.00005.bkz", "a.00006.bkz", "a.00007.bkz",
                                           "a.00008.bkz"}));
    EXPECT_TRUE(log.has(" delete x/a.00002.bkz")) << log.text();
    set.EAnz = "2";
    s.ftpPurgeStep(set, store.string());
    // Limit 2 with two versions per series deletes nothing, so all four stay.
    EXPECT_EQ(treeOf(y).size(), 4u) << log.text();

    // By age: everything 30 days old, limit 10 days: all but the first.
    const fs::path z = remoteSet() / "$/z";
    for (const char* n : {"c.00001.bkz", "c.00002.bkz", "c.00003.bkz"}) {
        writeText(z / n, "v");
        // Thirty days old, past the limit of ten days set below.
        setAge(z / n, 30L * 86400);
    }
    log.lines.clear();
    set.VOpt = kVOptByAge;
    set.ETage = "10";
    s.ftpPurgeStep(set, store.string());
    EXPECT_EQ(treeOf(z), (std::map<std::string, std::string>{{"c.00001.bkz", "v"}})) << log.text();
    EXPECT_TRUE(log.has("delete z/c.00003.bkz"));
    EXPECT_TRUE(fs::exists(remoteSet() / "$/leer"));

    // A count that is no number ends the purge with its banner.
    log.lines.clear();
    // A count that does not parse as a number.
    set.EAnz = "fünf";
    s.ftpPurgeStep(set, store.string());
    EXPECT_TRUE(log.has("*******************FTP--Purge***********************")) << log.text();
}

// ---- trust and secrets ----

struct TrustCase {
    // A label for SCOPED_TRACE.
    const char* what;
    bool tls;
    bool selfSigned;
    bool otherHost;
    const char* password;
    // Whether the server should see USER and PASS; only a TLS-accepted server with a wrong
    // password gets that far.
    bool userSent;
};

TEST_F(FtpServerTest, RefusedServersNeverSeeTheLoginAndNothingShowsThePassword)
{
    const TrustCase cases[] = {
        {"untrusted certificate", true, true, false, kPassword, false},
        {"certificate for another host", true, false, true, kPassword, false},
        {"server without TLS", false, false, false, kPassword, false},
        {"wrong password", true, false, false, "falsch-Geh3im", true},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServer::Options o;
        o.tls = c.tls;
        // Untrusted or wrongly named certificates; otherwise startServer uses the trusted server
        // certificate.
        if (c.selfSigned) {
            o.cert = TestPki::get().selfSignedCert;
            o.key = TestPki::get().selfSignedKey;
        } else if (c.otherHost) {
            o.cert = TestPki::get().otherHostCert;
            o.key = TestPki::get().otherHostKey;
        }
        startServer(o);
        RecordingFtpHost h;
        FtpSession session(h);
        BackupSet set = ftpSet(true);
        set.EFTPpassw = c.password;
        // The failure is logged, not returned, so ftpconnect reports success.
        EXPECT_TRUE(session.ftpconnect(set));  // swallowed, as the steps expect
        EXPECT_FALSE(session.client().connected());
        EXPECT_EQ(h.countLogged(ftptext::kConnectFailed), 1) << h.everything();
        EXPECT_EQ(server->received("USER"), c.userSent);
        EXPECT_EQ(server->received("PASS"), c.userSent);
        EXPECT_EQ(h.everything().find(c.password), std::string::npos) << h.everything();
        // After the refused connection the client accepts no further command.
        Status cwd = session.client().changeDirectory("/");
        EXPECT_FALSE(cwd);
        // Stops this case's server before the next one starts.
        server.reset();
    }
}

TEST_F(FtpServerTest, ASilentServerEndsInATimeoutNotAHang)
{
    // An empty script: the service accepts and reads, but never greets.
    FakeService silent({});
    RecordingFtpHost h;
    FtpSession session(h);
    // Short enough that the timeout, not the service, ends the wait.
    session.timeout = std::chrono::milliseconds(500);
    BackupSet s;
    s.EFTPHost = "127.0.0.1";
    s.EFTPPort = std::to_string(silent.port());
    s.EFTPUsername = "tester";
    s.EFTPpassw = kPassword;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(session.ftpconnect(s));
    // Far below the service's own five-second wait for a request line.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(h.countLogged("Zeitüberschreitung"), 1) << h.everything();
    // The window stayed live while the greeting was awaited (25 ms steps).
    EXPECT_GE(h.pumps, 10);
    EXPECT_EQ(session.remoteBase, "private/");
}

TEST_F(FtpServerTest, PortsThatAreNoNumbersStopTheSetUp)
{
    RecordingFtpHost h;
    FtpSession session(h);
    BackupSet s;
    s.EFTPHost = "127.0.0.1";
    // A port with a trailing letter is rejected before any connection.
    s.EFTPPort = "21a";
    Status r = session.ftpconnect(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "'21a' ist kein gültiger ganzzahliger Wert");
    s.EFTPPort = "21";
    // A bad proxy port stops the set-up as well.
    s.EproxyPort = "x";
    EXPECT_FALSE(session.ftpconnect(s));
    EXPECT_TRUE(h.logs.empty());  // stopped before any connection
}

}  // namespace
}  // namespace tessaro
