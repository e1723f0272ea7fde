// The directory and purge service clients against scripted TCP services on
// loopback.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ftp/services.h"
#include "ftp_test_support.h"

namespace tessaro {
namespace {

using ftp_test::FakeService;
using ftp_test::RecordingFtpHost;

// A time-prefixed log line without its time stamp ("dd.mm.yyyy hh:mm:ss").
std::string afterStamp(const std::string& line)
{
    // A line shorter than a stamp comes back whole, so substr never gets a start past the end and
    // a failed match shows the full line.
    return line.size() >= 19 ? line.substr(19) : line;
}

// Silence and waits cut short, so no test waits 1000 seconds.
ServiceLimits shortLimits()
{
    // A 20 ms read timeout with 10 empty reads ends a silent service after about 200 ms; the
    // connect timeout stays at 5 s.
    ServiceLimits l;
    l.readTimeout = std::chrono::milliseconds(20);
    l.maxEmptyReads = 10;
    l.purgeMaxReads = 10;
    l.connectTimeout = std::chrono::seconds(5);
    return l;
}

class ServiceTest : public ::testing::Test {
protected:
    // The clients read their ports from these variables, so each test points them at its loopback
    // fake; TearDown removes both so the next test sees the defaults.
    void useDirectoryService(const FakeService& s) { setenv("TESSARO_DIRSERVICE_PORT", std::to_string(s.port()).c_str(), 1); }
    void usePurgeService(const FakeService& s) { setenv("TESSARO_PURGESERVICE_PORT", std::to_string(s.port()).c_str(), 1); }
    void TearDown() override
    {
        unsetenv("TESSARO_DIRSERVICE_PORT");
        unsetenv("TESSARO_PURGESERVICE_PORT");
    }
    bool askDirectoryService(bool restoreProgram = false)
    {
        // Each request gets a fresh line connection and the short limits.
        auto c = makeLineConnection();
        return requestDirectoryList(host, *c, "127.0.0.1", "kunde7", "DS", restoreProgram, shortLimits());
    }
    RecordingFtpHost host;
};

TEST_F(ServiceTest, PortsDefaultTo86And87)
{
    // Checked before any variable is set; a value that is no number falls back to the default.
    EXPECT_EQ(directoryServicePort(), 86);
    EXPECT_EQ(purgeServicePort(), 87);
    setenv("TESSARO_DIRSERVICE_PORT", "nonsense", 1);
    EXPECT_EQ(directoryServicePort(), 86);
}

TEST_F(ServiceTest, RequestLines)
{
    // The request is the two names joined without a separator; the purge request adds two fields,
    // each after a '?'.
    EXPECT_EQ(directoryRequestLine("kunde7", "DS"), "kunde7DS");
    EXPECT_EQ(purgeRequestLine("kunde7", "DS", 2, "5"), "kunde7DS?2?5");
    EXPECT_EQ(purgeRequestLine("kunde7", "DS", 1, "10"), "kunde7DS?1?10");
    // Nothing outside printable ASCII, and no second line.
    EXPECT_EQ(directoryRequestLine("Jürgen", "D\r\nS"), "J?rgenD??S");
}

TEST_F(ServiceTest, FertigAfterProgressLines)
{
    // The 60 ms pause spans three 20 ms read timeouts, well under the limit of ten empty reads, so
    // the wait goes on to "fertig".
    FakeService s({FakeService::line("Verzeichnis wird gelesen"), FakeService::sleep(60),
                   FakeService::line("12000 Dateien"), FakeService::line("fertig")});
    useDirectoryService(s);
    EXPECT_TRUE(askDirectoryService());
    ASSERT_EQ(s.requests().size(), 1u);
    EXPECT_EQ(s.requests()[0], "kunde7DS\r\n");
    // Progress lines appear as statuses with a "VD: " prefix and are not logged: only the attempt
    // and the end are.
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), "VD: Verzeichnis wird gelesen"),
              host.statuses.end());
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), "VD: 12000 Dateien"), host.statuses.end());
    EXPECT_EQ(host.statuses.back(), " Verzeichnisdienst erfolgreich");
    ASSERT_EQ(host.logs.size(), 2u);
    EXPECT_TRUE(host.logs[0].ends_with("Versuch Verzeichnisdienst zu starten"));
    EXPECT_EQ(afterStamp(host.logs[1]), " Verzeichnisdienst fertig");
    // The host is pumped while the client waits.
    EXPECT_GT(host.pumps, 0);
}

// A service that keeps reporting progress would hold the FTP step for
// ever: the steps' deadline ends the exchange.
TEST_F(ServiceTest, ProgressLinesForEverEndAtTheDeadline)
{
    std::vector<FakeService::Step> script;
    for (int i = 0; i < 300; ++i) {
        script.push_back(FakeService::line("Verzeichnis wird gelesen " + std::to_string(i)));
        script.push_back(FakeService::sleep(10));
    }
    FakeService s(script);
    useDirectoryService(s);
    ServiceLimits limits = shortLimits();
    limits.deadline = DeadlineClock::now() + std::chrono::milliseconds(300);
    auto c = makeLineConnection();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(requestDirectoryList(host, *c, "127.0.0.1", "kunde7", "DS", false, limits));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(afterStamp(host.logs.back()), " Verzeichnisdienst nicht erreichbar");
}

TEST_F(ServiceTest, RefusalsEndAsNotReachable)
{
    struct Case {
        const char* what;
        std::vector<FakeService::Step> script;
    };
    // Only the exact line "fertig" succeeds: letter case and a trailing blank matter, and an
    // over-long line, bytes without a line end, garbage, silence and a close each end as not
    // reachable.
    const std::vector<Case> cases = {
        {"nixda", {FakeService::line("nixda")}},
        {"silence", {}},
        {"a line of 300 characters", {FakeService::line(std::string(300, 'x'))}},
        {"300 characters without a line end", {FakeService::raw(std::string(300, 'x'))}},
        {"binary garbage", {FakeService::raw(std::string("\x01\x02\xff\x00zz\n", 7))}},
        {"closed after the request", {FakeService::close()}},
        {"wrong case", {FakeService::line("Fertig")}},
        {"trailing blank", {FakeService::line("fertig ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeService s(c.script);
        useDirectoryService(s);
        // The host is reset so each case's statuses and logs are its own.
        host = RecordingFtpHost();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(askDirectoryService());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_TRUE(host.loggedEnding(" Verzeichnisdienst nicht erreichbar"));
        EXPECT_EQ(host.statuses.back(), " Verzeichnisdienst nicht erreichbar");
    }
}

TEST_F(ServiceTest, UnreachableServiceAndTheRestoreProgramsTexts)
{
    int port = 0;
    {
        // The fake is destroyed at the end of this block, and its port is then used for a service
        // that is expected to be unreachable.
        FakeService gone({});
        port = gone.port();
    }
    setenv("TESSARO_DIRSERVICE_PORT", std::to_string(port).c_str(), 1);
    // For the restore program the texts lack the leading blank the backup's texts carry.
    EXPECT_FALSE(askDirectoryService(true));
    EXPECT_EQ(afterStamp(host.logs.back()), "Verzeichnisdienst nicht erreichbar");
    EXPECT_EQ(host.statuses.back(), "Verzeichnisdienst nicht erreichbar");

    FakeService s({FakeService::line("fertig")});
    useDirectoryService(s);
    host = RecordingFtpHost();
    EXPECT_TRUE(askDirectoryService(true));
    EXPECT_EQ(host.statuses.back(), "Verzeichnisdienst erfolgreich");
}

TEST_F(ServiceTest, AbortEndsTheWait)
{
    FakeService s({});
    useDirectoryService(s);
    // The first pump sets abort; with a million empty reads of 20 ms the silent service would
    // otherwise hold the wait for about 20000 s.
    host.onPump = [&] { host.abort = true; };
    auto c = makeLineConnection();
    ServiceLimits patient = shortLimits();
    patient.maxEmptyReads = 1000000;
    EXPECT_FALSE(requestDirectoryList(host, *c, "127.0.0.1", "kunde7", "DS", false, patient));
}

TEST_F(ServiceTest, PurgeOrderAccepted)
{
    // Acceptance comes on the second line, after an intermediate one.
    FakeService s({FakeService::line("Auftrag wird geprüft"), FakeService::line("Purge-Auftrag angenommen")});
    usePurgeService(s);
    auto c = makeLineConnection();
    EXPECT_TRUE(requestRemotePurge(host, *c, "127.0.0.1", "kunde7", "DS", 1, "10", shortLimits()));
    ASSERT_EQ(s.requests().size(), 1u);
    EXPECT_EQ(s.requests()[0], "kunde7DS?1?10\r\n");
    // Four log lines: attempt, connection, a bare 19-character time stamp, then the acceptance
    // banner.
    ASSERT_EQ(host.logs.size(), 4u);
    EXPECT_EQ(afterStamp(host.logs[0]), "Versuch Purgedienst zu starten");
    EXPECT_EQ(afterStamp(host.logs[1]), " Verbindung zu PurgeService erfolgreich");
    EXPECT_EQ(host.logs[2].size(), std::string("05.03.2019 07:30:05").size());  // a time stamp alone
    EXPECT_EQ(host.logs[3], "*******************FTP--Purge angenommen***********************");
}

TEST_F(ServiceTest, PurgeOrderNotAcceptedOrServiceMissing)
{
    {
        FakeService s({FakeService::line("beschäftigt")});
        usePurgeService(s);
        auto c = makeLineConnection();
        EXPECT_FALSE(requestRemotePurge(host, *c, "127.0.0.1", "kunde7", "DS", 2, "5", shortLimits()));
        EXPECT_EQ(s.requests()[0], "kunde7DS?2?5\r\n");
        // An answer other than the acceptance gives false and no banner.
        ASSERT_EQ(host.logs.size(), 3u);  // no acceptance banner after the time stamp
    }
    int port = 0;
    {
        FakeService gone({});
        port = gone.port();
    }
    setenv("TESSARO_PURGESERVICE_PORT", std::to_string(port).c_str(), 1);
    host = RecordingFtpHost();
    auto c = makeLineConnection();
    EXPECT_FALSE(requestRemotePurge(host, *c, "127.0.0.1", "kunde7", "DS", 2, "5", shortLimits()));
    // When nothing answers, only the attempt is logged.
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_TRUE(host.logs[0].ends_with("Versuch Purgedienst zu starten"));
}

}  // namespace
}  // namespace tessaro
