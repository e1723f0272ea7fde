// The FTP copy against the FTP servers people run: vsftpd, ProFTPD with
// mod_tls and Pure-FTPd (Debian's packages), besides pyftpdlib; each with
// TLS required for the login and the data, session reuse required where the
// server can insist on it, in passive and in active mode, with TLS 1.2 and
// 1.3 (tests/support/ftp_servers.h). Every server configuration starts once
// per test program and serves all cases that need it.
//
// One scenario per server, mode and TLS version, in the order a user meets
// it: the first run mirrors the store byte for byte, the second sends
// nothing, a changed file sends only its new version (through "tmp.tmp"),
// the remote purge by count and by age leaves what the local store keeps,
// an abort mid-upload leaves no file cut short under its own name, and the
// FTP browser lists, downloads (deciphered and expanded) and deletes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>

#include "../support/ftp_servers.h"
#include "ftp/ftp_browser.h"
#include "ftp/ftp_steps.h"
#include "ftp/ftptools.h"
#include "report/run_log.h"
#include "run/backup_run.h"
#include "store/compression.h"
#include "ftp_test_support.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using test::FtpServerKind;
using test::FtpTestServer;
using ftp_test::MemoryLog;
using ftp_test::readText;
using ftp_test::writeText;

// The client the steps use, recording what they asked of it.
class RecordingClient final : public FtpClient {
public:
    explicit RecordingClient(std::vector<std::string>& calls) : m_inner(makeFtpClient()), m_calls(calls) {}
    Status connect(const FtpEndpoint& e) override { return m_inner->connect(e); }
    Status reconnect() override { return m_inner->reconnect(); }
    bool connected() const override { return m_inner->connected(); }
    void disconnect() override { m_inner->disconnect(); }
    Result<std::string> currentDirectory() override { return m_inner->currentDirectory(); }
    Status changeDirectory(const std::string& p) override { return m_inner->changeDirectory(p); }
    Status makeDirectory(const std::string& p) override { return m_inner->makeDirectory(p); }
    Status removeDirectory(const std::string& p) override { return m_inner->removeDirectory(p); }
    Status removeFile(const std::string& p) override
    {
        m_calls.push_back("DELE " + p);
        return m_inner->removeFile(p);
    }
    Status rename(const std::string& from, const std::string& to) override
    {
        m_calls.push_back("RENAME " + from + " " + to);
        return m_inner->rename(from, to);
    }
    Result<std::uint64_t> fileSize(const std::string& p) override { return m_inner->fileSize(p); }
    Status setAsciiType(bool a) override { return m_inner->setAsciiType(a); }
    Result<std::vector<std::string>> list(const FtpProgress& p) override { return m_inner->list(p); }
    Status put(const std::string& l, const std::string& r, const FtpProgress& p) override
    {
        m_calls.push_back("PUT " + r);
        return m_inner->put(l, r, p);
    }
    Status get(const std::string& r, const std::string& l, const FtpProgress& p) override
    {
        return m_inner->get(r, l, p);
    }
    void requestAbort() override { m_inner->requestAbort(); }
    void clearAbort() override { m_inner->clearAbort(); }
    std::string tlsVersion() const override { return m_inner->tlsVersion(); }

private:
    std::unique_ptr<FtpClient> m_inner;
    std::vector<std::string>& m_calls;
};

struct Combo {
    FtpServerKind kind;
    bool passive;
    const char* tls;  // "1.2" or "1.3"
};

std::string comboName(const ::testing::TestParamInfo<Combo>& info)
{
    return std::string(test::ftpServerName(info.param.kind)) + (info.param.passive ? "_passive" : "_active")
           + "_tls" + (std::string(info.param.tls) == "1.2" ? "12" : "13");
}

// One server per kind and TLS version for the whole program.
FtpTestServer& serverFor(FtpServerKind kind, const std::string& tls)
{
    static std::map<std::pair<FtpServerKind, std::string>, std::unique_ptr<FtpTestServer>> servers;
    auto& s = servers[{kind, tls}];
    if (!s) {
        test::FtpServerConfig c;
        c.kind = kind;
        c.tlsVersion = tls;
        s = std::make_unique<FtpTestServer>(c);
    }
    return *s;
}

// The relative paths and contents (by size and checksum) of the files below
// `dir`; left out: what is no part of the mirror.
std::map<std::string, std::string> treeOf(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    if (!fs::exists(dir))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name == ".tessaro-lock" || name == "tmp.tmp")
            continue;
        const std::string content = readText(e.path());
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : content)
            h = (h ^ c) * 1099511628211ull;
        out[fs::relative(e.path(), dir).string()] = std::to_string(content.size()) + ":" + std::to_string(h);
    }
    return out;
}

void setMtime(const fs::path& p, std::time_t t)
{
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::string pseudoRandom(std::size_t n, std::uint32_t seed)
{
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

class InteropHost : public RunHost {
public:
    void waitMs(int) override {}
    void setTransferProgress(std::uint64_t done, std::uint64_t total) override
    {
        if (onProgress)
            onProgress(done, total);
    }
    std::function<void(std::uint64_t, std::uint64_t)> onProgress;
};

class InteropTest : public ::testing::TestWithParam<Combo> {
protected:
    void SetUp() override
    {
        if (const std::string m = FtpTestServer::missing(GetParam().kind); !m.empty())
            FAIL() << test::ftpServerName(GetParam().kind) << " cannot run: missing " << m;
        ftp_test::useBerlinTime();
        setenv(kCaFileVariable, test::TestPki::get().caFile.c_str(), 1);
        setenv("TMPDIR", (tmp.path() / "tmp").c_str(), 1);
        fs::create_directories(tmp.path() / "tmp");
        server = &serverFor(GetParam().kind, GetParam().tls);
        fs::remove_all(fs::path(server->root()) / "private");
        fs::create_directories(fs::path(server->root()) / "private");
        server->handOver();

        src = tmp.path() / "Quelle";
        store = tmp.path() / "Sicherung";
        set.edZiel1 = store.string();
        set.EdZiel2.clear();
        set.ZS = {src.string()};
        set.eschlussel = "Schlüssel";
        set.VOpt = kVOptUnlimited;
        set.cbmail = false;
        set.cbFTP = true;
        set.EFTPHost = "localhost";
        set.EFTPPort = std::to_string(server->port());
        set.EFTPUsername = server->user();
        set.EFTPpassw = server->password();
        set.EBasis = "private/";
        set.eVerzeichnis = "DS";
        set.CBPassive = GetParam().passive;
        set.MitSSL = true;
        set.MitVZ = false;
        set.CBNoFTP = false;
        ctx.log = &ftpLog;
        ctx.abortRequested = [this] { return abortFlag; };
        steps = std::make_unique<FtpSteps>(host, ctx, std::make_unique<RecordingClient>(calls), makeLineConnection);
        steps->clearAbortRequested = [this] { abortFlag = false; };
    }
    void TearDown() override
    {
        unsetenv(kCaFileVariable);
        unsetenv("TMPDIR");
    }

    // Writes a source file dated `minutesAfter` minutes after a moment five
    // days ago (later changes get later dates).
    void source(const std::string& rel, const std::string& content, int minutesAfter)
    {
        writeText(src / rel, content);
        setMtime(src / rel, baseTime + minutesAfter * 60);
    }
    // The local part of a run (SAVE and PURGE), FTP off.
    void localRun()
    {
        BackupSet local = set;
        local.cbFTP = false;
        RunFields fields;
        RunLog runLog;
        InteropHost h;
        BackupRun run(local, fields, runLog, h);
        run.setWorkers(1);
        run.SaveAusfuehren();
        ASSERT_EQ(run.outcome().end, RunEnd::Completed) << runLog.wholeText();
    }
    // The FTP step (and, with `purge`, the FTP purge step) of a run.
    void ftpRun(bool purge = false)
    {
        calls.clear();
        ftpLog.lines.clear();
        steps->ftpAbort(false);
        ASSERT_TRUE(steps->ftpTransferStep(set, store.string()));
        if (purge)
            steps->ftpPurgeStep(set, store.string());
    }
    std::vector<std::string> callsStarting(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
    fs::path remoteSet() const { return fs::path(server->root()) / "private" / "DS"; }
    fs::path storeFolder() const { return store / ("$" + src.string()); }

    ftp_test::TempFolder tmp;
    FtpTestServer* server = nullptr;
    fs::path src, store;
    BackupSet set;
    const std::time_t baseTime = (std::time(nullptr) - 5 * 86400) & ~static_cast<std::time_t>(1);
    MemoryLog ftpLog;
    RunContext ctx;
    InteropHost host;
    bool abortFlag = false;
    std::vector<std::string> calls;
    std::unique_ptr<FtpSteps> steps;
};

TEST_P(InteropTest, MirrorPurgeAbortAndBrowser)
{
    // ---- the first run mirrors the store byte for byte
    source("brief 1.doc", "Sehr geehrte Frau Müller,\r\n" + std::string(5000, 'x'), 0);
    source("Übergröße äöüß.txt", "Umlaute", 1);
    source("Preis¯Liste $2.txt", "Makron und Dollar", 2);
    source("Unter Ordner/daten.bin", pseudoRandom(300 * 1024, 7), 3);
    localRun();
    ftpRun();
    EXPECT_EQ(ftpLog.count("F E H L E R"), 0) << ftpLog.text() << server->log();
    EXPECT_EQ(steps->session().client().tlsVersion(), std::string("TLSv") + GetParam().tls);
    const auto localTree = treeOf(store);
    ASSERT_EQ(localTree.size(), 4u);
    EXPECT_EQ(treeOf(remoteSet()), localTree) << ftpLog.text() << server->log();
    EXPECT_TRUE(fs::exists(remoteSet() / ("$" + src.string()) / "Übergröße¯äöüß.txt.00001.bkz"));

    // ---- nothing changed: nothing is sent
    ftpRun();
    EXPECT_TRUE(callsStarting("PUT").empty()) << ftpLog.text();
    EXPECT_EQ(treeOf(remoteSet()), localTree);

    // ---- a changed file: only its new version, as "tmp.tmp", then renamed
    source("brief 1.doc", "Sehr geehrte Frau Meier,", 10);
    localRun();
    ftpRun();
    EXPECT_EQ(callsStarting("PUT"), std::vector<std::string>{"PUT tmp.tmp"}) << ftpLog.text();
    EXPECT_EQ(callsStarting("RENAME"), std::vector<std::string>{"RENAME tmp.tmp brief¯1.doc.00002.bkz"});
    EXPECT_EQ(treeOf(remoteSet()), treeOf(store)) << ftpLog.text();

    // ---- the remote purge by count leaves what the local store keeps:
    // versions 3 and 4 are pruned before they go up, version 2 goes there
    set.VOpt = kVOptByCount;
    set.EAnz = "3";
    for (int v = 3; v <= 6; ++v) {
        source("brief 1.doc", "Fassung " + std::to_string(v), 10 * v);
        localRun();
    }
    ftpRun(true);
    EXPECT_EQ(ftpLog.count("FTP--Purge"), 0) << ftpLog.text();
    const auto kept = treeOf(store);
    std::set<std::string> briefs;
    for (const auto& [path, digest] : kept)
        if (path.find("brief¯1.doc.") != std::string::npos)
            briefs.insert(fs::path(path).filename().string());
    EXPECT_EQ(briefs, (std::set<std::string>{"brief¯1.doc.00001.bkz", "brief¯1.doc.00005.bkz",
                                             "brief¯1.doc.00006.bkz"}));
    EXPECT_EQ(treeOf(remoteSet()), kept) << ftpLog.text();

    // ---- by age: versions 5 dated 30 days back on both sides go
    const std::time_t old = std::time(nullptr) - 30L * 86400;
    setMtime(storeFolder() / "brief¯1.doc.00005.bkz", old);
    setMtime(remoteSet() / ("$" + src.string()) / "brief¯1.doc.00005.bkz", old);
    set.VOpt = kVOptByAge;
    set.ETage = "10";
    localRun();
    ftpRun(true);
    EXPECT_FALSE(fs::exists(storeFolder() / "brief¯1.doc.00005.bkz"));
    EXPECT_EQ(treeOf(remoteSet()), treeOf(store)) << ftpLog.text();

    // ---- an abort mid-upload leaves no file cut short under its own name
    source("gross.bin", pseudoRandom(8 * 1024 * 1024, 11), 100);
    localRun();
    host.onProgress = [this](std::uint64_t done, std::uint64_t total) {
        if (total > 1024 * 1024 && done > 0 && done < total)
            abortFlag = true;
    };
    ftpRun();
    host.onProgress = nullptr;
    EXPECT_TRUE(steps->outcome().aborted);
    const auto remoteNow = treeOf(remoteSet());
    const auto localNow = treeOf(store);
    for (const auto& [path, digest] : remoteNow) {
        ASSERT_TRUE(localNow.count(path)) << path;
        EXPECT_EQ(digest, localNow.at(path)) << path;
    }
    ftpRun();  // the next run completes the mirror
    EXPECT_EQ(treeOf(remoteSet()), treeOf(store)) << ftpLog.text();

    // ---- the FTP browser lists, downloads (deciphered, expanded), deletes
    ftp_test::RecordingFtpHost ftpHost;
    FtpSession session(ftpHost);
    class BrowserHost : public FtpBrowserHost {
    public:
        bool confirm(const std::string&) override { return true; }
        void message(const std::string& m) override { messages.push_back(m); }
        std::vector<std::string> messages;
    } browserHost;
    FtpBrowser browser(session, browserHost);
    auto base = browser.connect(set);
    ASSERT_TRUE(base) << base.error().describe();
    EXPECT_EQ(base->dirs, std::vector<std::string>{"DS"});
    std::vector<std::string> node = {"DS", "$"};
    for (const auto& part : fs::path(src.string().substr(1)))
        node.push_back(part.string());
    RemoteDirView view;
    ASSERT_TRUE(browser.openTreeNodeDir(node, &view)) << ftpHost.everything();
    std::set<std::string> rows;
    for (const auto& r : view.rows)
        rows.insert(r.name);
    EXPECT_TRUE(rows.count("brief¯1.doc.00006.bkz")) << ftpHost.everything();
    EXPECT_TRUE(rows.count("Übergröße¯äöüß.txt.00001.bkz"));
    EXPECT_EQ(view.dirs, std::vector<std::string>{"Unter¯Ordner"});
    const std::string doc = browser.download("brief¯1.doc.00006.bkz", set.eschlussel, false);
    ASSERT_FALSE(doc.empty()) << testing::PrintToString(browserHost.messages);
    EXPECT_EQ(readText(doc), "Fassung 6");
    ASSERT_TRUE(browser.deleteFile("Preis¯Liste¯$2.txt.00001.bkz", &view));
    EXPECT_FALSE(fs::exists(remoteSet() / ("$" + src.string()) / "Preis¯Liste¯$2.txt.00001.bkz"));
    browser.disconnect();
}

const Combo kAll[] = {
    {FtpServerKind::Vsftpd, true, "1.3"},     {FtpServerKind::Vsftpd, false, "1.3"},
    {FtpServerKind::Vsftpd, true, "1.2"},     {FtpServerKind::Vsftpd, false, "1.2"},
    {FtpServerKind::Proftpd, true, "1.3"},    {FtpServerKind::Proftpd, false, "1.3"},
    {FtpServerKind::Proftpd, true, "1.2"},    {FtpServerKind::Proftpd, false, "1.2"},
    {FtpServerKind::PureFtpd, true, "1.3"},   {FtpServerKind::PureFtpd, false, "1.3"},
    {FtpServerKind::PureFtpd, true, "1.2"},   {FtpServerKind::PureFtpd, false, "1.2"},
    {FtpServerKind::Pyftpdlib, true, "1.3"},  {FtpServerKind::Pyftpdlib, false, "1.3"},
    {FtpServerKind::Pyftpdlib, true, "1.2"},  {FtpServerKind::Pyftpdlib, false, "1.2"},
};
INSTANTIATE_TEST_SUITE_P(Servers, InteropTest, ::testing::ValuesIn(kAll), comboName);

}  // namespace
}  // namespace tessaro
