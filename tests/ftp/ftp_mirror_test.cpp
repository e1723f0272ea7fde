// What the upload decides and how it meets trouble, against real FTP
// servers on loopback (tests/support/ftp_servers.h: pyftpdlib and vsftpd
// for the walks, ProFTPD and Pure-FTPd too for replacing a file; each
// started once for the program): which files go up, how a remote copy is
// replaced, and what a remote folder that cannot be used, a connection cut
// at any point and a stop during the FTP steps leave behind. Faults a
// server cannot be made to show are injected in front of the real client
// (tests/support/faulty_ftp_client.h); each walk is tried with and without
// the remote directory list. A connection dropped in the middle of an
// upload is a real one: a proxy in front of the server resets it
// (tests/support/cutting_proxy.h).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "ftp/ftp_steps.h"
#include "ftp/ftp_upload.h"
#include "report/run_log.h"
#include "run/backup_run.h"
#include "support/cutting_proxy.h"
#include "support/faulty_ftp_client.h"
#include "support/ftp_servers.h"
#include "support/smtp_server.h"
#include "ftp_test_support.h"

namespace tessaro {
namespace {

using namespace ftp_test;
using test::CuttingProxy;
using test::FaultyFtpClient;
using test::FtpServerKind;
using test::FtpTestServer;

// One server of each kind for the whole program.
FtpTestServer& serverOf(FtpServerKind kind)
{
    static std::map<FtpServerKind, std::unique_ptr<FtpTestServer>> servers;
    auto& s = servers[kind];
    if (!s) {
        test::FtpServerConfig c;
        c.kind = kind;
        s = std::make_unique<FtpTestServer>(c);
    }
    return *s;
}

class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useBerlinTime();
        setenv(kCaFileVariable, test::TestPki::get().caFile.c_str(), 1);
        store = tmp.path() / "store";
        ctx.log = &log;
        ctx.abortRequested = [this] { return abortFlag; };
    }
    void TearDown() override
    {
        unsetenv(kCaFileVariable);
        unsetenv("TESSARO_DIRSERVICE_PORT");
    }

    // Starts (once) and empties the server the test talks to.
    void useServer(FtpServerKind kind)
    {
        if (const std::string m = FtpTestServer::missing(kind); !m.empty())
            FAIL() << test::ftpServerName(kind) << " cannot run: missing " << m;
        server = &serverOf(kind);
        clearRemote();
    }
    fs::path remoteSet() const { return fs::path(server->root()) / "private" / "DS"; }
    void clearRemote()
    {
        fs::remove_all(fs::path(server->root()) / "private");
        fs::create_directories(fs::path(server->root()) / "private");
        server->handOver();
    }
    // Writes a file on the server's disk, as the server's user would own it.
    void writeRemote(const std::string& rel, const std::string& content)
    {
        writeText(remoteSet() / rel, content);
        server->handOver();
    }

    // A small store: two folders deep, a plain copy at the top.
    void makeStore()
    {
        writeText(store / "$/a/x.txt.00001.bkz", "x eins");
        writeText(store / "$/a/b/y.txt.00001.bkz", "y eins");
        writeText(store / "$/a/b/y.txt.00002.bkz", "y zwei");
        writeText(store / "top.txt", "oben");
        for (const auto& e : fs::recursive_directory_iterator(store))
            if (e.is_regular_file())
                setAge(e.path(), 86400);
    }

    BackupSet ftpSet() const
    {
        BackupSet s;
        s.cbFTP = true;
        s.EFTPHost = "localhost";
        s.EFTPPort = std::to_string(server->port());
        s.EFTPUsername = server->user();
        s.EFTPpassw = server->password();
        s.EBasis = "private/";
        s.eVerzeichnis = "DS";
        s.CBPassive = true;
        s.MitSSL = true;
        s.MitVZ = false;
        s.CBNoFTP = false;
        return s;
    }

    // The FTP steps on a client whose operations the test can fail.
    std::unique_ptr<FtpSteps> makeSteps()
    {
        auto c = std::make_unique<FaultyFtpClient>(makeFtpClient());
        client = c.get();
        return std::make_unique<FtpSteps>(host, ctx, std::move(c), makeLineConnection);
    }

    // With the list, a stand-in directory service writes "Aktdir.zip" of
    // the remote folder as it is when asked (the dates in UTC, as these
    // servers list), and says "fertig".
    void useDirectoryList(BackupSet& set)
    {
        dirService = std::make_unique<FakeService>(std::vector<FakeService::Step>{
            FakeService::call([this] {
                writeAktdir(remoteSet(), "DS");
                server->handOver();
            }),
            FakeService::line("fertig")});
        setenv("TESSARO_DIRSERVICE_PORT", std::to_string(dirService->port()).c_str(), 1);
        set.MitVZ = true;
    }

    // Store files whose remote copy is missing or not the local one.
    std::set<std::string> notMirrored() const
    {
        const auto local = treeOf(store);
        const auto remote = treeOf(remoteSet());
        std::set<std::string> out;
        for (const auto& [path, content] : local) {
            const auto r = remote.find(path);
            if (r == remote.end() || r->second != content)
                out.insert(path);
        }
        return out;
    }

    FtpTestServer* server = nullptr;
    TempFolder tmp;
    fs::path store;
    RecordingRunHost host;
    MemoryLog log;
    RunContext ctx;
    bool abortFlag = false;
    FaultyFtpClient* client = nullptr;
    std::unique_ptr<FakeService> dirService;
};

int countLines(const std::string& text, const std::string& needle)
{
    int n = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.substr(start, end - start).find(needle) != std::string::npos)
            ++n;
        start = end + 1;
    }
    return n;
}

struct Walk {
    FtpServerKind kind;
    bool withList;
};
void PrintTo(const Walk& w, std::ostream* os)
{
    *os << test::ftpServerName(w.kind) << (w.withList ? " with the list" : " without the list");
}

class MirrorWalkTest : public MirrorTest, public ::testing::WithParamInterface<Walk> {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        useServer(GetParam().kind);
    }
    bool withList() const { return GetParam().withList; }
    BackupSet walkSet()
    {
        BackupSet set = ftpSet();
        if (withList())
            useDirectoryList(set);
        return set;
    }
};
INSTANTIATE_TEST_SUITE_P(Walks, MirrorWalkTest,
                         ::testing::Values(Walk{FtpServerKind::Pyftpdlib, false}, Walk{FtpServerKind::Pyftpdlib, true},
                                           Walk{FtpServerKind::Vsftpd, false}, Walk{FtpServerKind::Vsftpd, true}),
                         [](const auto& info) {
                             return std::string(test::ftpServerName(info.param.kind))
                                    + (info.param.withList ? "_withList" : "_withoutList");
                         });

class MirrorServerTest : public MirrorTest, public ::testing::WithParamInterface<FtpServerKind> {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        useServer(GetParam());
    }
};
INSTANTIATE_TEST_SUITE_P(Servers, MirrorServerTest,
                         ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd, FtpServerKind::Proftpd,
                                           FtpServerKind::PureFtpd),
                         [](const auto& info) { return std::string(test::ftpServerName(info.param)); });

// ---- remote folders that cannot be used ----

struct FolderFault {
    const char* what;
    bool needsListing;  // a fault of the walk that lists every folder
    std::function<std::optional<Error>(FaultyFtpClient&, const std::string& op, const std::string& arg)> fault;
};

TEST_P(MirrorWalkTest, AFolderThatCannotBeUsedIsAnErrorNamingItAndItsFilesCount)
{
    const std::string daten = "/private/DS/$/a/b";
    const FolderFault cases[] = {
        {"a file in the way", false, nullptr},
        {"MKD refused", false,
         [&](FaultyFtpClient&, const std::string& op, const std::string& arg) -> std::optional<Error> {
             if (op == "mkd" && arg == daten)
                 return FaultyFtpClient::refuse("550 Permission denied.");
             return std::nullopt;
         }},
        {"LIST refused", true,
         [&](FaultyFtpClient& c, const std::string& op, const std::string&) -> std::optional<Error> {
             auto cwd = c.inner().currentDirectory();
             if (op == "list" && cwd && *cwd == daten)
                 return FaultyFtpClient::refuse("550 Keine Berechtigung");
             return std::nullopt;
         }},
    };
    for (const FolderFault& c : cases) {
        if (c.needsListing && withList())
            continue;
        SCOPED_TRACE(c.what);
        clearRemote();
        log.lines.clear();
        makeStore();
        if (!c.fault)
            writeRemote("$/a/b", "eine Datei, wo ein Ordner hingehört");
        BackupSet set = walkSet();
        auto steps = makeSteps();
        if (c.fault)
            client->fault = [&, f = c.fault](const std::string& op, const std::string& arg) {
                return f(*client, op, arg);
            };
        ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
        EXPECT_EQ(notMirrored(), (std::set<std::string>{"$/a/b/y.txt.00001.bkz", "$/a/b/y.txt.00002.bkz"}))
            << log.text();
        EXPECT_EQ(log.count("FEHLER bei FTP-Ordner: " + daten), 1) << log.text();
        EXPECT_EQ(steps->outcome().foldersFailed, 1);
        EXPECT_EQ(steps->outcome().filesFailed, 2);
        EXPECT_TRUE(steps->outcome().hasErrors());

        // Once the folder can be used, the next run completes the copy.
        if (!c.fault)
            fs::remove(remoteSet() / "$/a/b");
        client->fault = nullptr;
        log.lines.clear();
        ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
        EXPECT_TRUE(notMirrored().empty()) << log.text();
        EXPECT_FALSE(steps->outcome().hasErrors()) << log.text();
    }
}

// The control connection cut at every operation of a run in turn (as a
// reset or a server that went away leaves it): files that did not reach
// the server never go unreported, nothing is left cut short under a store
// file's own name, and the next run completes the copy.
TEST_P(MirrorWalkTest, AConnectionCutAnywhereNeverEndsInAllIsWell)
{
    makeStore();
    fs::remove(store / "$/a/b/y.txt.00002.bkz");  // one file per folder is enough here
    BackupSet set = walkSet();
    auto probe = makeSteps();
    ASSERT_TRUE(probe->ftpTransferStep(set, store.string()));
    ASSERT_TRUE(notMirrored().empty()) << log.text();
    const std::vector<std::string> ops = client->ops;
    probe.reset();
    // The walk begins where the first remote folder is made or entered;
    // what comes before is the log-in, which fails the attempt as a whole.
    std::size_t walkStart = 0;
    while (walkStart < ops.size() && ops[walkStart].rfind("mkd /private/DS", 0) != 0
           && ops[walkStart].rfind("cwd /private/DS", 0) != 0)
        ++walkStart;
    ASSERT_LT(walkStart, ops.size());

    for (std::size_t cutAt = walkStart; cutAt < ops.size(); ++cutAt) {
        // PWD and TYPE belong to a listing; a cut there ends as one at LIST.
        if (ops[cutAt].rfind("pwd", 0) == 0 || ops[cutAt].rfind("type", 0) == 0)
            continue;
        clearRemote();
        log.lines.clear();
        auto steps = makeSteps();
        FaultyFtpClient* c = client;
        client->fault = [c, cutAt](const std::string&, const std::string&) -> std::optional<Error> {
            if (c->ops.size() - 1 == cutAt)
                return c->cut();
            return std::nullopt;
        };
        ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
        const std::string trace = "cut at " + (cutAt < c->ops.size() ? c->ops[cutAt] : "-") + "\n" + log.text();
        const std::set<std::string> missing = notMirrored();
        if (!missing.empty()) {
            EXPECT_TRUE(steps->outcome().hasErrors()) << trace;
            EXPECT_GE(log.count("FEHLER") + log.count("F E H L E R"), 1) << trace;
        }
        // What is there under a store file's name is the whole file.
        const auto local = treeOf(store);
        for (const auto& [path, content] : treeOf(remoteSet())) {
            const auto l = local.find(path);
            if (l != local.end())
                EXPECT_EQ(content, l->second) << path << "\n" << trace;
            else
                EXPECT_EQ(fs::path(path).filename(), "tmp.tmp") << trace;
        }
        if (!missing.empty()) {
            log.lines.clear();
            ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
            EXPECT_TRUE(notMirrored().empty()) << trace << "\nnext run:\n" << log.text();
        }
    }
}

// A server that goes away during the walk ends the step with errors, and
// the log says in which folder it happened.
TEST_P(MirrorWalkTest, AServerThatGoesAwayEndsTheStepNamingTheFolder)
{
    makeStore();
    BackupSet set = walkSet();
    auto steps = makeSteps();
    bool gone = false;
    client->fault = [&](const std::string& op, const std::string& arg) -> std::optional<Error> {
        if (gone && (op == "connect" || op == "reconnect"))
            return FaultyFtpClient::refuse("Verbindung abgelehnt");
        if (op == "cwd" && arg == "/private/DS/$/a/b") {
            gone = true;
            return client->cut();
        }
        return std::nullopt;
    };
    ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
    EXPECT_TRUE(steps->outcome().uploadFailed);
    EXPECT_EQ(log.count("FEHLER bei FTP-Ordner: /private/DS/$/a/b"), 1) << log.text();
    EXPECT_EQ(log.count("F E H L E R bei  FTP-Übertragung"), 2) << log.text();
    EXPECT_FALSE(notMirrored().empty());
}

// ---- which files go up ----

// A plain copy and the one version of a newest-only entry are rewritten
// under their own name, with their source's date, which may lie before
// the last upload; a copy cut short on the server keeps its date. The
// size finds both.
TEST_P(MirrorWalkTest, ACopyOfAnotherSizeIsSentWhateverItsDate)
{
    makeStore();
    BackupSet set = walkSet();
    set.ZS = {"*/a/b", "/a"};  // "$/a/b" holds newest-only versions
    auto steps = makeSteps();
    ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
    ASSERT_TRUE(notMirrored().empty()) << log.text();

    // New content dated an hour ago, before the upload.
    writeText(store / "top.txt", "oben, neu und länger");
    writeText(store / "$/a/b/y.txt.00001.bkz", "y eins, neu geschrieben");
    for (const char* f : {"top.txt", "$/a/b/y.txt.00001.bkz"})
        setAge(store / f, 3600);
    client->ops.clear();
    log.lines.clear();
    ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
    EXPECT_TRUE(notMirrored().empty()) << log.text();
    EXPECT_EQ(log.count(" put"), 2) << log.text();
    // With the list only the files rewritten in place (the plain copy, the
    // versions below the newest-only entry) are asked for their size:
    // other version files never change once written. (Every put is
    // followed by the size of what arrived under the temporary name.)
    EXPECT_EQ(client->count("size") - client->count("size tmp.tmp"), withList() ? 3 : 0);
    EXPECT_EQ(client->count("size tmp.tmp"), 2);

    // Remote copies cut short on the server. A server without SIZE: the
    // listing of the folder tells.
    writeRemote("$/a/b/y.txt.00001.bkz", "y");
    writeRemote("$/a/x.txt.00001.bkz", "x");
    client->fault = [](const std::string& op, const std::string&) -> std::optional<Error> {
        if (op == "size")
            return FaultyFtpClient::refuse("502 SIZE nicht unterstützt");
        return std::nullopt;
    };
    log.lines.clear();
    ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
    std::set<std::string> left = withList() ? std::set<std::string>{"$/a/x.txt.00001.bkz"} : std::set<std::string>{};
    EXPECT_EQ(notMirrored(), left) << log.text();
    EXPECT_FALSE(steps->outcome().hasErrors()) << log.text();
}

// ---- replacing a remote copy ----

// The server holds the old copy or the new one under the file's name at
// every moment of a replacement, where the server renames over files and
// where it refuses to, wherever the connection is cut.
TEST_P(MirrorServerTest, AReplacedFileIsNeverMissingOnTheServer)
{
    makeStore();
    const BackupSet set = ftpSet();
    const auto prepare = [&] {
        // the server holds the store as uploaded a moment ago ...
        writeText(store / "top.txt", "oben");
        setAge(store / "top.txt", 86400);
        clearRemote();
        fs::create_directories(remoteSet());
        fs::copy(store, remoteSet(), fs::copy_options::recursive);
        server->handOver();
        // ... and the plain copy has changed since
        writeText(store / "top.txt", "oben, zweite Fassung");
        setAge(store / "top.txt", -120);
    };
    const auto onlyOldOrNew = [&](const std::string& trace) {
        const std::string remote = fs::exists(remoteSet() / "top.txt") ? readText(remoteSet() / "top.txt") : "<fehlt>";
        EXPECT_TRUE(remote == "oben" || remote == "oben, zweite Fassung") << remote << "\n" << trace;
    };
    for (const bool refusesOver : {false, true}) {
        SCOPED_TRACE(refusesOver ? "server refuses to rename over a file" : "server renames over a file");
        const auto serverRule = [this, refusesOver](const std::string& op,
                                                    const std::string& arg) -> std::optional<Error> {
            if (refusesOver && op == "rename" && client->inner().fileSize(arg.substr(arg.find(" -> ") + 4)))
                return FaultyFtpClient::refuse("553 Datei existiert bereits");
            return std::nullopt;
        };
        prepare();
        auto probe = makeSteps();
        client->fault = serverRule;
        ASSERT_TRUE(probe->ftpTransferStep(set, store.string()));
        EXPECT_TRUE(notMirrored().empty()) << log.text();
        EXPECT_FALSE(probe->outcome().hasErrors()) << log.text();
        EXPECT_FALSE(fs::exists(remoteSet() / "tmp.tmp"));
        EXPECT_FALSE(fs::exists(remoteSet() / "top.txt.alt"));
        const std::vector<std::string> ops = client->ops;
        const auto put = std::find(ops.begin(), ops.end(), "put tmp.tmp");
        ASSERT_NE(put, ops.end());
        // The cuts try the client's steps; two servers are enough for them.
        if (GetParam() != FtpServerKind::Pyftpdlib && GetParam() != FtpServerKind::Vsftpd)
            continue;

        for (auto op = put; op != ops.end() && (op == put || op->rfind("rename", 0) == 0 || op->rfind("dele", 0) == 0);
             ++op) {
            const std::size_t cutAt = static_cast<std::size_t>(op - ops.begin());
            prepare();
            log.lines.clear();
            auto steps = makeSteps();
            FaultyFtpClient* c = client;
            client->fault = [c, cutAt, serverRule](const std::string& o, const std::string& a) -> std::optional<Error> {
                if (c->ops.size() - 1 == cutAt)
                    return c->cut();
                return serverRule(o, a);
            };
            ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
            const std::string trace = "cut at " + *op + "\n" + log.text();
            onlyOldOrNew(trace);
            log.lines.clear();
            ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
            EXPECT_EQ(readText(remoteSet() / "top.txt"), "oben, zweite Fassung") << trace << "\nnext run:\n"
                                                                                  << log.text();
        }
    }
}

// A plain copy of a file that is itself called "tmp.tmp" goes up, and no
// upload into its folder passes through its remote copy.
TEST_P(MirrorServerTest, APlainCopyNamedTmpTmpGoesUpAndStays)
{
    writeText(store / "$/k/tmp.tmp", "ich heiße so");
    writeText(store / "$/k/z.txt", "nebenan");
    writeText(store / "$/l/w.txt", "woanders");
    for (const char* f : {"$/k/tmp.tmp", "$/k/z.txt", "$/l/w.txt"})
        setAge(store / f, 86400);
    auto steps = makeSteps();
    ASSERT_TRUE(steps->ftpTransferStep(ftpSet(), store.string()));
    EXPECT_TRUE(notMirrored().empty()) << log.text();
    EXPECT_FALSE(steps->outcome().hasErrors()) << log.text();
    EXPECT_EQ(client->count("put tmp.tmp~"), 2);
    EXPECT_EQ(client->count("put tmp.tmp"), 1);  // "tmp.tmp" elsewhere, as always

    writeText(store / "$/k/z.txt", "nebenan, neu");
    setAge(store / "$/k/z.txt", -120);
    log.lines.clear();
    ASSERT_TRUE(steps->ftpTransferStep(ftpSet(), store.string()));
    EXPECT_TRUE(notMirrored().empty()) << log.text();
    EXPECT_EQ(log.count(" put"), 1) << log.text();
}

// ---- a connection dropped during an upload ----

// A server of each kind behind a cutting proxy, for the whole program: the
// server on 127.0.0.2 with one passive port, which the proxy forwards from
// 127.0.0.1, so that passive data connections pass through it too.
struct ServerBehindProxy {
    std::unique_ptr<CuttingProxy> proxy;
    std::unique_ptr<FtpTestServer> server;
};
ServerBehindProxy& serverBehindProxy(FtpServerKind kind)
{
    static std::map<FtpServerKind, ServerBehindProxy> servers;
    ServerBehindProxy& s = servers[kind];
    if (!s.server) {
        s.proxy = std::make_unique<CuttingProxy>();
        test::FtpServerConfig c;
        c.kind = kind;
        c.listenAddress = "127.0.0.2";
        c.passivePort = s.proxy->dataPort();
        s.server = std::make_unique<FtpTestServer>(c);
        s.proxy->connect(c.listenAddress, s.server->port());
    }
    return s;
}

class MirrorDropTest : public MirrorTest, public ::testing::WithParamInterface<FtpServerKind> {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        if (const std::string m = FtpTestServer::missing(GetParam()); !m.empty())
            FAIL() << test::ftpServerName(GetParam()) << " cannot run: missing " << m;
        ServerBehindProxy& s = serverBehindProxy(GetParam());
        server = s.server.get();
        proxy = s.proxy.get();
        proxy->allow();
        clearRemote();
    }
    void TearDown() override
    {
        if (proxy)
            proxy->allow();
        MirrorTest::TearDown();
    }

    // One backup run of the store (nothing to save, the FTP copy on)
    // through the proxy; its end and its log.
    std::pair<RunEnd, std::string> backupRun()
    {
        class QuietHost : public RunHost {
        public:
            void waitMs(int) override {}
        };
        BackupSet set = ftpSet();
        set.EFTPPort = std::to_string(proxy->port());
        set.edZiel1 = store.string();
        set.EdZiel2.clear();
        set.cbmail = false;
        RunFields fields;
        fields.Edit1 = (tmp.path() / "job.set").string();
        RunLog runLog;
        QuietHost runHost;
        BackupRun run(set, fields, runLog, runHost);
        run.SaveAusfuehren();
        std::string text;
        for (const auto& l : runLog.lines())
            text += l + "\n";
        return {run.outcome().end, text};
    }

    CuttingProxy* proxy = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Drops, MirrorDropTest, ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const auto& info) { return std::string(test::ftpServerName(info.param)); });

// The connection reset while a file goes up: the put is made once more
// after a fresh login, and the file arrives; when that fails too (every
// upload reset, or the server gone), the run ends with the file's error
// line and exit code 3. Either way nothing cut short lies under a store
// file's own name, and the next run completes the copy.
TEST_P(MirrorDropTest, AnUploadCutOffIsMadeOnceMoreAndNeverLeftHalfDone)
{
    using Cut = CuttingProxy::Cut;
    struct Case {
        const char* what;
        CuttingProxy::Plan plan;
        bool secondPutArrives;
    };
    const std::uint64_t after = 256 * 1024;
    const Case cases[] = {
        {"the data connection reset", {Cut::Data, after, false, false}, true},
        {"the control connection reset", {Cut::Control, after, false, false}, true},
        {"every upload reset", {Cut::Data, after, false, true}, false},
        {"the server gone", {Cut::Both, after, true, false}, false},
    };
    const std::string big = "$/a/gross.bin.00001.bkz";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearRemote();
        fs::remove_all(store);
        makeStore();
        writeText(store / big, std::string(1024 * 1024, 'g'));
        setAge(store / big, 3600);
        proxy->arm(c.plan);
        const int cutsBefore = proxy->cuts();
        const auto [end, text] = backupRun();
        proxy->allow();

        EXPECT_EQ(proxy->cuts() - cutsBefore, c.plan.everyTime ? 2 : 1) << text;
        // What is there under a store file's name is the whole file.
        const auto local = treeOf(store);
        for (const auto& [path, content] : treeOf(remoteSet())) {
            const auto l = local.find(path);
            if (l != local.end())
                EXPECT_EQ(content, l->second) << path << "\n" << text;
            else
                EXPECT_EQ(fs::path(path).filename(), "tmp.tmp") << path << "\n" << text;
        }
        EXPECT_EQ(countLines(text, "put reconnect"), 1) << text;
        if (c.secondPutArrives) {
            EXPECT_TRUE(notMirrored().empty()) << text;
            EXPECT_EQ(runExitCode(end), kRunExitOk) << text;
            EXPECT_EQ(countLines(text, "FEHLER"), 0) << text;
            continue;
        }
        EXPECT_EQ(runExitCode(end), kRunExitWithErrors) << text;
        EXPECT_EQ(countLines(text, "FEHLER bei: " + (store / big).string() + " ("), 1) << text;
        if (c.plan.refuse)
            EXPECT_EQ(countLines(text, "F E H L E R bei  FTP-Übertragung"), 2) << text;
        else
            EXPECT_EQ(notMirrored(), std::set<std::string>{big}) << text;

        const auto [nextEnd, nextText] = backupRun();
        EXPECT_TRUE(notMirrored().empty()) << nextText;
        EXPECT_EQ(runExitCode(nextEnd), kRunExitOk) << nextText;
    }
}

// ---- a stop during the FTP steps ----

// "Sicherung abbrechen" during the FTP step stops the upload and is used
// up there: the FTP purge step and the report mail of the run still come,
// and the session works for the window's browser afterwards.
TEST_F(MirrorTest, AStopDuringTheUploadIsUsedUpThere)
{
    useServer(FtpServerKind::Pyftpdlib);
    class Host : public RunHost {
    public:
        std::function<void(std::uint64_t, std::uint64_t)> onProgress;
        std::function<void()> onProgressEnd;
        void setTransferProgress(std::uint64_t done, std::uint64_t total) override
        {
            if (onProgress)
                onProgress(done, total);
        }
        void clearTransferProgress() override
        {
            if (onProgressEnd)
                onProgressEnd();
        }
        void waitMs(int) override {}
    };
    test::SmtpTestServer mail;
    setenv("TESSARO_SMTP_PORT", mail.portText().c_str(), 1);
    const std::string big = "$/a/gross.bin.00001.bkz";
    const char* const cases[] = {"during a transfer", "between two files"};
    int mails = 0;
    for (const char* when : cases) {
        SCOPED_TRACE(when);
        clearRemote();
        fs::remove_all(store);
        makeStore();
        writeText(store / big, std::string(2 * 1024 * 1024, 'g'));
        setAge(store / big, 3600);
        // an old series on the server for the purge (by count, 2)
        for (const char* v : {"p.00001.bkz", "p.00002.bkz", "p.00003.bkz"})
            writeRemote(std::string("$/alt/") + v, "v");

        BackupSet set = ftpSet();
        set.edZiel1 = store.string();
        set.EdZiel2.clear();
        set.VOpt = kVOptByCount;
        set.EAnz = "2";
        set.cbmail = true;
        set.EmailA = "buero@example.org";
        set.esmtphost = "127.0.0.1";
        set.cbSMTPkw = false;
        set.EZOpt = kEZOptEveryRun;
        RunFields fields;
        fields.Edit1 = (tmp.path() / "job.set").string();
        RunLog runLog;
        Host runHost;
        int sent = 0;
        if (std::string(when) == cases[0]) {
            runHost.onProgress = [&](std::uint64_t done, std::uint64_t total) {
                if (total > 1024 * 1024 && done > 0 && done < total)
                    fields.abortRequested = true;
            };
        } else {
            // after the first file went up, outside any transfer
            runHost.onProgressEnd = [&] {
                if (++sent == 1)
                    fields.abortRequested = true;
            };
        }
        BackupRun run(set, fields, runLog, runHost);
        run.SaveAusfuehren();
        const std::string text = [&] {
            std::string t;
            for (const auto& l : runLog.lines())
                t += l + "\n";
            return t;
        }();

        EXPECT_EQ(run.outcome().end, RunEnd::AbortedByUser) << text;
        EXPECT_NE(text.find("******************FTPPurge"), std::string::npos) << text;
        EXPECT_EQ(text.find("FTP--Purge"), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(remoteSet() / "$/alt/p.00002.bkz")) << text;
        EXPECT_EQ(text.find("SendMail"), std::string::npos) << text;
        EXPECT_EQ(mail.messageCount(), ++mails) << text;
        if (std::string(when) == cases[0]) {
            EXPECT_FALSE(fs::exists(remoteSet() / big));  // the stopped transfer left nothing under its name
        }

        // "FTP-Verbindung herstellen" afterwards lists the base folder.
        FtpSession& session = run.ftpSteps().session();
        ASSERT_TRUE(session.openftp(set));
        EXPECT_FALSE(session.lastListingFailed);
        EXPECT_EQ(session.ftpEntryKind("DS"), 1) << text;
        session.ftpDisconnect();
    }
    unsetenv("TESSARO_SMTP_PORT");
}

}  // namespace
}  // namespace tessaro
