// The time limits of the FTP code: the pace of a transfer and the deadline
// of the FTP steps as pure decisions, the watch that cuts a blocked wait,
// and servers that trickle or stall, each of which must end within its
// limit: scripted control connections on loopback (a greeting that never
// ends, a TLS handshake never answered, a login reply that trickles) and
// pyftpdlib told to stall or to read slowly. Through a whole backup run
// each ends with "F E H L E R bei  FTP-Übertragung", its reason on the
// next line and exit code 3, without a second attempt or a purge login.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "ftp/deadline_watch.h"
#include "ftp/ftp_steps.h"
#include "ftp/transfer_pace.h"
#include "report/run_log.h"
#include "run/backup_run.h"
#include "sets/defaults_file.h"
#include "system/power.h"
#include "ftp_test_support.h"
#include "support/faulty_ftp_client.h"

namespace tessaro {
namespace {

using namespace ftp_test;
using namespace std::chrono_literals;
using Verdict = TransferPace::Verdict;

// ---- the pace of a transfer

struct PaceCase {
    const char* name;
    std::uint64_t minRate;
    std::chrono::milliseconds stall;
    // Bytes moved at these milliseconds after the start.
    std::vector<std::pair<int, std::uint64_t>> moves;
    int checkAt;
    Verdict expected;
};

std::vector<std::pair<int, std::uint64_t>> every(int stepMs, int untilMs, std::uint64_t bytes, int fromMs = 0)
{
    std::vector<std::pair<int, std::uint64_t>> out;
    for (int t = fromMs; t <= untilMs; t += stepMs)
        out.emplace_back(t, bytes);
    return out;
}

TEST(TransferPaceTest, WindowsBelowTheFloorAndStallsAreCut)
{
    auto fastThenCrawl = every(100, 2900, 10, 100);
    fastThenCrawl.insert(fastThenCrawl.begin(), {10, 1000000});
    const PaceCase cases[] = {
        {"steady just above the floor", 1000, 1000ms, every(100, 3000, 110), 3050, Verdict::Fine},
        {"below the floor from the start", 1000, 1000ms, every(100, 1000, 40), 1050, Verdict::TooSlow},
        // Windows follow each other: a fast first second earns nothing later.
        {"fast start, then a crawl", 1000, 5000ms, fastThenCrawl, 2950, Verdict::TooSlow},
        {"nothing after a start", 1000, 1000ms, {{10, 5000}}, 1500, Verdict::Stalled},
        {"no floor: a crawl is fine", 0, 1000ms, every(500, 5000, 1), 5000, Verdict::Fine},
        {"no floor: a stall is not", 0, 1000ms, {{100, 1}}, 1200, Verdict::Stalled},
        {"the window not over yet", 1000, 5000ms, {{10, 1}}, 900, Verdict::Fine},
    };
    const DeadlinePoint t0 = DeadlineClock::now();
    for (const PaceCase& c : cases) {
        TransferPace pace(c.minRate, 1000ms, c.stall, t0);
        for (const auto& [ms, bytes] : c.moves)
            pace.moved(bytes, t0 + std::chrono::milliseconds(ms));
        EXPECT_EQ(pace.check(t0 + std::chrono::milliseconds(c.checkAt)), c.expected) << c.name;
    }
}

TEST(TransferPaceTest, NextCheckIsWhenTheOpenWindowOrTheStallCouldFail)
{
    const DeadlinePoint t0 = DeadlineClock::now();
    TransferPace pace(1000, 1000ms, 5000ms, t0);
    EXPECT_EQ(pace.nextCheck(), t0 + 1000ms);
    pace.moved(2000, t0 + 100ms);  // this window has its bytes: the next one can fail
    EXPECT_EQ(pace.nextCheck(), t0 + 2000ms);
    TransferPace noFloor(0, 1000ms, 3000ms, t0);
    noFloor.moved(1, t0 + 500ms);
    EXPECT_EQ(noFloor.nextCheck(), t0 + 3500ms);
}

TEST(StepDeadlineTest, GrowsWithTheBytesSentAtTheFloorRate)
{
    const DeadlinePoint t0 = DeadlineClock::now();
    StepDeadline d;
    d.start(t0, 60s, 1024);
    EXPECT_EQ(d.deadline(), t0 + 60s);
    d.addFile(10 * 1024 - StepDeadline::kPerFileBytes);  // 10 s at 1 KiB/s
    d.addFile(0);                                         // 4 s for the commands around a file
    EXPECT_EQ(d.deadline(), t0 + 74s);
    EXPECT_EQ(d.allowedSeconds(), 74);
    EXPECT_FALSE(d.passed(t0 + 73s));
    EXPECT_TRUE(d.passed(t0 + 74s));
    d.stop();
    EXPECT_EQ(d.deadline(), kNoDeadline);
    // Without a base or without a floor there is no deadline.
    for (auto [base, rate] : {std::pair{0s, std::uint64_t{1024}}, std::pair{60s, std::uint64_t{0}}}) {
        StepDeadline none;
        none.start(t0, base, rate);
        none.addFile(1u << 30);
        EXPECT_FALSE(none.active());
        EXPECT_FALSE(none.passed(t0 + std::chrono::hours(24 * 365)));
    }
}

TEST(DeadlineWatchTest, FiresWhenTheDeadlinePassesWhileArmedOnly)
{
    std::atomic<int> fired{0};
    DeadlineWatch watch([&] { ++fired; });
    watch.arm(DeadlineClock::now() + 30ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(watch.disarm());
    EXPECT_EQ(fired, 1);

    watch.arm(DeadlineClock::now() + 10s);
    EXPECT_FALSE(watch.disarm());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired, 1);

    // Moving the deadline of an armed watch forward makes it fire sooner.
    watch.arm(DeadlineClock::now() + 10s);
    watch.arm(DeadlineClock::now() + 20ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(watch.disarm());
    EXPECT_EQ(fired, 2);
}

// ---- scripted control connections

// A server on 127.0.0.1 whose every control connection plays `script`
// (given the socket and a stop flag), one connection at a time.
class ScriptedFtpServer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;

    explicit ScriptedFtpServer(Script script) : m_script(std::move(script))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedFtpServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

    static bool send(int fd, const std::string& text)
    {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // One line from the client, "" when it went or the test ends.
    static std::string readLine(int fd, const std::atomic<bool>& stop)
    {
        std::string line;
        char c = 0;
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (::recv(fd, &c, 1, 0) <= 0)
                return {};
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }
    // Reads and drops what comes until the client goes.
    static void silence(int fd, const std::atomic<bool>& stop)
    {
        char buf[512];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0)
                return;
        }
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0)
                continue;
            ++m_connections;
            m_script(c, m_stop);
            ::close(c);
        }
    }

    Script m_script;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// One greeting line every 100 ms, for ever ("220-" continues the reply).
void endlessGreeting(int fd, const std::atomic<bool>& stop)
{
    for (int i = 0; !stop; ++i) {
        if (!ScriptedFtpServer::send(fd, "220-Willkommen, Zeile " + std::to_string(i) + "\r\n"))
            return;
        std::this_thread::sleep_for(100ms);
    }
}

// Accepts AUTH TLS and never answers the client's handshake.
void tlsNeverAnswered(int fd, const std::atomic<bool>& stop)
{
    ScriptedFtpServer::send(fd, "220 bereit\r\n");
    if (ScriptedFtpServer::readLine(fd, stop).rfind("AUTH TLS", 0) != 0)
        return;
    ScriptedFtpServer::send(fd, "234 AUTH TLS ok\r\n");
    ScriptedFtpServer::silence(fd, stop);
}

// A plain server whose reply to PASS trickles: a line every 100 ms.
void loginReplyTrickles(int fd, const std::atomic<bool>& stop)
{
    ScriptedFtpServer::send(fd, "220 bereit\r\n");
    ScriptedFtpServer::readLine(fd, stop);  // USER
    ScriptedFtpServer::send(fd, "331 Passwort bitte\r\n");
    ScriptedFtpServer::readLine(fd, stop);  // PASS
    endlessGreeting(fd, stop);
}

struct ScriptedCase {
    const char* name;
    ScriptedFtpServer::Script script;
    bool tls;
    const char* stage;  // what the error names
};

const std::vector<ScriptedCase>& scriptedCases()
{
    static const std::vector<ScriptedCase> cases = {
        {"endless greeting", endlessGreeting, true, "Verbindung zu localhost:"},
        {"TLS handshake never answered", tlsNeverAnswered, true, "TLS mit localhost"},
        {"login reply trickles", loginReplyTrickles, false, "Anmeldung als tester"},
    };
    return cases;
}

TEST(FtpReplyDeadlineTest, AWholeReplyMustArriveWithinTheTimeOutHoweverItTrickles)
{
    for (const ScriptedCase& c : scriptedCases()) {
        ScriptedFtpServer server(c.script);
        auto client = makeFtpClient();
        FtpEndpoint e;
        e.host = "localhost";
        e.port = static_cast<std::uint16_t>(server.port());
        e.user = "tester";
        e.password = "geheim";
        e.tls = c.tls;
        e.extraCaFile = TestPki::get().ca.string();
        e.timeout = 1s;
        const auto start = std::chrono::steady_clock::now();
        Status s = client->connect(e);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(s.error().sysError, ETIMEDOUT) << c.name << ": " << s.error().message;
        EXPECT_EQ(s.error().message.rfind(c.stage, 0), 0u) << c.name << ": " << s.error().message;
        EXPECT_NE(s.error().message.find(": Zeitüberschreitung: keine vollständige Antwort des Servers in 1 s"),
                  std::string::npos)
            << c.name << ": " << s.error().message;
        // Each line came well within the time-out; the reply as a whole did not.
        EXPECT_GE(took, 900ms) << c.name;
        EXPECT_LT(took, 10s) << c.name;
        EXPECT_FALSE(client->connected()) << c.name;
    }
}

// ---- whole runs

// The run's host: no questions answered yes, no pause.
class QuietRunHost : public RunHost {
public:
    bool ask(const Question&) override { return false; }
    void waitMs(int) override {}
};

class FtpDeadlineRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useBerlinTime();
        setenv(kCaFileVariable, TestPki::get().ca.c_str(), 1);
        store = tmp.path() / "store";
        fs::create_directories(tmp.path() / "ftp" / "private");
        setPowerControl(&power);
    }
    void TearDown() override
    {
        setPowerControl(nullptr);
        unsetenv(kCaFileVariable);
    }

    // The limits come from the defaults file, as in the programs.
    ProgramDefaults defaultsWith(const std::string& prog)
    {
        const fs::path ini = tmp.path() / "tessaro.ini";
        writeText(ini, "[PROG]\r\n" + prog);
        BackupSet ignored;
        ProgramDefaults d;
        EXPECT_TRUE(ReadTessaroIni(ignored, d, ini.string()));
        return d;
    }

    BackupSet setFor(int port, bool tls)
    {
        BackupSet s;
        s.edZiel1 = store.string();
        s.EdZiel2.clear();
        s.cbFTP = true;
        s.EFTPHost = "localhost";
        s.EFTPPort = std::to_string(port);
        s.EFTPUsername = "tester";
        s.EFTPpassw = "geheim";
        s.EBasis = "private/";
        s.eVerzeichnis = "DS";
        s.CBPassive = true;
        s.MitSSL = tls;
        s.MitVZ = false;
        s.CBNoFTP = false;
        s.VOpt = kVOptByCount;  // a purge would follow an upload
        s.EAnz = "5";
        s.cbmail = false;
        return s;
    }

    // Runs the set with the limits of `prog`; the run's log lines.
    std::vector<std::string> run(BackupSet set, const std::string& prog)
    {
        RunFields fields;
        fields.Edit1 = (tmp.path() / "job.set").string();
        RunLog log;
        QuietRunHost host;
        BackupRun r(set, fields, log, host);
        r.ftpSteps().session().applyDefaults(defaultsWith(prog));
        const auto start = std::chrono::steady_clock::now();
        r.SaveAusfuehren();
        took = std::chrono::steady_clock::now() - start;
        outcome = r.outcome();
        return log.lines();
    }

    // The reason line right after the FTP step's error line.
    static std::string reasonAfterError(const std::vector<std::string>& lines)
    {
        const auto at = std::find(lines.begin(), lines.end(), ftptext::kTransferError);
        return at == lines.end() || at + 1 == lines.end() ? std::string() : *(at + 1);
    }
    static std::string joined(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }

    TempFolder tmp;
    fs::path store;
    RecordingPowerControl power;
    RunOutcome outcome;
    std::chrono::steady_clock::duration took{};
};

TEST_F(FtpDeadlineRunTest, ScriptedServersThatNeverFinishARepliesEndTheStepOnce)
{
    writeText(store / "a.txt.00001.bkz", "a");
    for (const ScriptedCase& c : scriptedCases()) {
        ScriptedFtpServer server(c.script);
        const auto lines = run(setFor(server.port(), c.tls), "FtpZeitlimit=1\r\n");
        EXPECT_EQ(runExitCode(outcome.end), 3) << c.name << "\n" << joined(lines);
        EXPECT_TRUE(outcome.ftp.timedOut) << c.name;
        const std::string reason = reasonAfterError(lines);
        EXPECT_NE(reason.find(c.stage), std::string::npos) << c.name << "\n" << joined(lines);
        EXPECT_NE(reason.find("Zeitüberschreitung: keine vollständige Antwort des Servers in 1 s"), std::string::npos)
            << c.name << "\n" << joined(lines);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(ftptext::kTransferError)), 1) << c.name;
        // One login in all: no second attempt, no login for the purge.
        EXPECT_EQ(server.connections(), 1) << c.name << "\n" << joined(lines);
        EXPECT_LT(took, 15s) << c.name;
    }
}

struct TransferCase {
    const char* name;
    std::vector<std::string> serverArgs;
    std::size_t fileSize;  // of the one store file
    const char* prog;
    // How the reason line may begin. An upload that crawls shows as a
    // window below the floor or, when the kernel's buffers let the client
    // write only in large steps, as a gap without progress: either cuts it.
    std::vector<std::string> reasons;
};

TEST_F(FtpDeadlineRunTest, TransfersThatStallOrCrawlBelowTheFloorAreCutOnce)
{
    // A base folder whose listing is longer than what the stalling server
    // sends (5000 bytes: more than the floor asks of the first second).
    for (int i = 0; i < 300; ++i)
        writeText(tmp.path() / "ftp" / "private" / ("vorhanden-" + std::to_string(i) + ".txt"), "v");
    const TransferCase cases[] = {
        {"a listing stalls after 5000 bytes", {"--stall-sending-after", "5000"}, 1000, "FtpZeitlimit=1\r\n",
         {"LIST: Zeitüberschreitung: 1 s lang keine Daten übertragen"}},
        {"an upload the server stops reading after 64 KiB", {"--stall-after", "65536"}, 200 * 1000,
         "FtpZeitlimit=1\r\n", {"STOR tmp.tmp: Zeitüberschreitung: "}},
        {"an upload read at 20 kB/s, the floor 200 kB/s", {"--trickle", "20000"}, 8 * 1024 * 1024,
         "FtpZeitlimit=1\r\nFtpMindestrate=200000\r\n",
         {"STOR tmp.tmp: Übertragung zu langsam: weniger als 200000 Bytes/s über 1 s",
          "STOR tmp.tmp: Zeitüberschreitung: 1 s lang keine Daten übertragen"}},
    };
    for (const TransferCase& c : cases) {
        fs::remove_all(store);
        fs::remove_all(tmp.path() / "ftp" / "private" / "DS");
        writeText(store / "gross.bin.00001.bkz", std::string(c.fileSize, 'g'));
        FtpServer::Options o;
        o.root = tmp.path() / "ftp";
        o.extraArgs = c.serverArgs;
        FtpServer server(o);
        const auto lines = run(setFor(server.port(), true), c.prog);
        EXPECT_EQ(runExitCode(outcome.end), 3) << c.name << "\n" << joined(lines);
        EXPECT_TRUE(outcome.ftp.timedOut) << c.name;
        const std::string reason = reasonAfterError(lines);
        EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(),
                                [&](const std::string& r) { return reason.rfind(r, 0) == 0; }))
            << c.name << "\n" << joined(lines);
        // Nothing was tried again: one login, at most the one upload, and
        // the purge only reports.
        int stor = 0, user = 0;
        for (const auto& cmd : server.commands()) {
            stor += cmd.rfind("STOR", 0) == 0;
            user += cmd.rfind("USER", 0) == 0;
        }
        EXPECT_EQ(user, 1) << c.name;
        EXPECT_LE(stor, 1) << c.name;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "*******************FTP--Purge***********************"),
                  lines.end())
            << c.name;
        EXPECT_LT(took, 30s) << c.name;
    }
}

// A server that answers every command, only slowly: no single limit runs
// out, the deadline of the steps does.
TEST_F(FtpDeadlineRunTest, TheStepsDeadlineEndsAnUploadOfSlowRepliesAndThePurge)
{
    for (int i = 0; i < 20; ++i)
        writeText(store / ("datei" + std::to_string(i) + ".txt.00001.bkz"), "x");
    FtpServer::Options o;
    o.root = tmp.path() / "ftp";
    FtpServer server(o);
    auto faulty = std::make_unique<test::FaultyFtpClient>(makeFtpClient());
    faulty->fault = [](const std::string& op, const std::string&) -> std::optional<Error> {
        if (op != "connect")
            std::this_thread::sleep_for(100ms);
        return std::nullopt;
    };
    RecordingRunHost host;
    MemoryLog log;
    RunContext ctx;
    ctx.log = &log;
    FtpSteps steps(host, ctx, std::move(faulty), makeLineConnection);
    steps.session().stepBase = 2s;
    steps.session().minRate = 1u << 30;  // the files add nothing to speak of
    const BackupSet set = setFor(server.port(), true);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(steps.ftpTransferStep(set, store.string()));
    steps.ftpPurgeStep(set, store.string());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    EXPECT_TRUE(steps.outcome().timedOut);
    EXPECT_TRUE(steps.outcome().hasErrors());
    EXPECT_EQ(reasonAfterError(log.lines), "Frist für die FTP-Übertragung abgelaufen (2 s)") << log.text();
    const auto purgeError = std::find(log.lines.begin(), log.lines.end(),
                                      "*******************FTP--Purge***********************");
    ASSERT_NE(purgeError, log.lines.end()) << log.text();
    EXPECT_EQ(*(purgeError + 1), "Frist für die FTP-Übertragung abgelaufen (2 s)");
    EXPECT_LT(log.count(" put"), 20) << log.text();
    // The session is free again afterwards (the browser uses it between runs).
    EXPECT_FALSE(steps.session().limitMissed);
}

TEST(FtpDeadlineDefaultsTest, TheLimitsComeFromTheDefaultsFile)
{
    TempFolder tmp;
    const fs::path ini = tmp.path() / "tessaro.ini";
    struct Case {
        const char* prog;
        std::chrono::milliseconds timeout;
        std::uint64_t minRate;
        std::chrono::milliseconds stepBase;
    };
    const Case cases[] = {
        {"", 120s, 1024, 1800s},
        {"FtpZeitlimit=5\r\nFtpMindestrate=0\r\nFtpFrist=60\r\n", 5s, 0, 60s},
        {"FtpZeitlimit=0\r\nFtpMindestrate=-3\r\nFtpFrist=-1\r\n", 1s, 0, 0s},
    };
    for (const Case& c : cases) {
        writeText(ini, std::string("[PROG]\r\n") + c.prog);
        BackupSet set;
        ProgramDefaults d;
        ASSERT_TRUE(ReadTessaroIni(set, d, ini.string()));
        RecordingFtpHost h;
        FtpSession session(h);
        session.applyDefaults(d);
        EXPECT_EQ(session.timeout, c.timeout) << c.prog;
        EXPECT_EQ(session.minRate, c.minRate) << c.prog;
        EXPECT_EQ(session.stepBase, c.stepBase) << c.prog;
    }
}

}  // namespace
}  // namespace tessaro
