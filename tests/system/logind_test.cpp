// The logind side of PowerControl, for real over D-Bus: a private
// dbus-daemon with a stand-in logind (tests/support/fake_logind.py) that
// records every call. DBUS_SYSTEM_BUS_ADDRESS points at it for the whole
// test program, so no call can reach the machine's logind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "system/logind.h"
#include "system/power.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

// Each test starts the fake logind in a scratch folder and waits for it to write its bus address.
// DBUS_SYSTEM_BUS_ADDRESS is pointed there first, then the PowerControl is made, so it connects to
// that bus.
class FakeLogind : public ::testing::Test {
protected:
    void SetUp() override { start(""); }

    // `refuse` is passed to the script as its second argument. RefusingLogind uses it to name the
    // methods to refuse; the plain fixture passes an empty string.
    void start(const std::string& refuse)
    {
        if (::access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "/usr/bin/python3 missing";
        char templ[] = "/tmp/tessaro-logind-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        m_pid = ::fork();
        ASSERT_GE(m_pid, 0);
        // In the child, exec replaces the process. If exec fails, the child exits with 127.
        if (m_pid == 0) {
            ::execl("/usr/bin/python3", "python3", TESSARO_FAKE_LOGIND, m_dir.c_str(), refuse.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // If the child ends before the address file appears, it has been reaped here. Exit code 77
        // skips the test; any other ending fails it. The whole wait is capped at 20 s.
        while (!fs::exists(m_dir / "address")) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Setting m_pid to -1 stops TearDown from signalling a process that has already
                // been reaped.
                m_pid = -1;
                if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
                    GTEST_SKIP() << "python3-dbus, python3-gi or dbus-daemon missing";
                FAIL() << "fake logind ended early";
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "fake logind did not come up";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(m_dir / "address");
        std::string address;
        std::getline(in, address);
        ASSERT_FALSE(address.empty());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        m_power = makeHostPowerControl();
    }

    void TearDown() override
    {
        // The PowerControl goes first, while the fake is still running and can log the releases of
        // its locks.
        m_power.reset();
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        // Nothing after this test may reach a bus by accident.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessaro-test-bus", 1);
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    // Reads the log from scratch on every call. A log that does not exist yet gives an empty list.
    std::vector<std::string> calls() const
    {
        std::ifstream in(m_dir / "calls.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Waits until the log holds `count` lines (releases arrive on their own).
    std::vector<std::string> callsWhenThereAre(std::size_t count, int seconds = 10) const
    {
        // Polls every 20 ms until the log has `count` lines or time runs out, and returns whatever
        // it has. A short list then fails the caller's comparison.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        auto lines = calls();
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines = calls();
        }
        return lines;
    }

    fs::path m_dir;
    pid_t m_pid = -1;
    std::unique_ptr<PowerControl> m_power;
};

const std::string kWhy = "Tessaro hat Ihre Daten noch nicht gesichert!";
// The arguments of Inhibit as the fake logs them. The numbers in front, such as "Inhibit 1", tell
// the locks apart in release lines.
const std::string kInhibitLine = "what=shutdown:sleep who=tessaro why=" + kWhy + " mode=block";

TEST_F(FakeLogind, PowerOffAndSuspendAreInteractiveLogindCalls)
{
    // Shutting down with these flags becomes PowerOff, and standby becomes Suspend; both are
    // called with interactive=True.
    EXPECT_TRUE(m_power->ShutdownPC(EWX_SHUTDOWN_ | EWX_FORCE_));
    EXPECT_TRUE(m_power->SuspendPC());
    EXPECT_EQ(calls(), (std::vector<std::string>{"PowerOff interactive=True", "Suspend interactive=True"}));
}

TEST_F(FakeLogind, BlockInhibitorIsHeldUntilReleased)
{
    ASSERT_TRUE(m_power->HoldShutdownBlock(kWhy));
    // Held: logind sees the lock and no release yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls(), (std::vector<std::string>{"Inhibit 1 " + kInhibitLine}));

    m_power->ReleaseShutdownBlock();
    EXPECT_EQ(callsWhenThereAre(2), (std::vector<std::string>{"Inhibit 1 " + kInhibitLine, "Released 1"}));
}

TEST_F(FakeLogind, TakingAgainReplacesTheLockWithoutAGap)
{
    // Taking the lock a second time must log Inhibit 2 before Released 1, so no moment passes with
    // no lock held.
    ASSERT_TRUE(m_power->HoldShutdownBlock(kWhy));
    ASSERT_TRUE(m_power->HoldShutdownBlock(kWhy));
    // The second lock is there before the first goes.
    EXPECT_EQ(callsWhenThereAre(3),
              (std::vector<std::string>{"Inhibit 1 " + kInhibitLine, "Inhibit 2 " + kInhibitLine, "Released 1"}));
    m_power.reset();  // the lock ends with its owner
    EXPECT_EQ(callsWhenThereAre(4).back(), "Released 2");
}

TEST_F(FakeLogind, BlockReasonIsALockOfItsOwn)
{
    ASSERT_TRUE(m_power->HoldShutdownBlock(kWhy));
    // The reason takes lock 2 of its own, and clearing it releases only that lock, leaving lock 1
    // held. A second clear returns false.
    ASSERT_TRUE(m_power->SetShutdownBlockReason(kWhy));
    EXPECT_TRUE(m_power->ClearShutdownBlockReason());
    EXPECT_EQ(callsWhenThereAre(3),
              (std::vector<std::string>{"Inhibit 1 " + kInhibitLine, "Inhibit 2 " + kInhibitLine, "Released 2"}));
    EXPECT_FALSE(m_power->ClearShutdownBlockReason());  // nothing held any more
}

TEST_F(FakeLogind, StartedProgramsDoNotKeepTheLock)
{
    // The child is started while lock 1 is held. Its release must still arrive within 5 s, with
    // the child still running.
    ASSERT_TRUE(m_power->HoldShutdownBlock(kWhy));
    // A program started while the lock is held (the restore program, the
    // desktop's file opener) outlives the release.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_power->ReleaseShutdownBlock();
    const auto lines = callsWhenThereAre(2, 5);
    // With WNOHANG, waitpid returns 0 when the child is still alive.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the started program is still running";
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Released 1");
}

class RefusingLogind : public FakeLogind {
protected:
    // Refuses the three methods that the tests below call.
    void SetUp() override { start("PowerOff,Suspend,Inhibit"); }
};

TEST_F(RefusingLogind, RefusalsComeBackAsTheyShould)
{
    // Switching off fails silently (false); standby carries logind's text.
    EXPECT_FALSE(m_power->ShutdownPC(EWX_SHUTDOWN_ | EWX_FORCE_));
    // Standby returns a Status, and its message must contain both texts.
    const Status s = m_power->SuspendPC();
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find("Suspend verweigert"), std::string::npos) << s.error().message;
    EXPECT_NE(s.error().message.find("Energiesparmodus"), std::string::npos) << s.error().message;
    EXPECT_FALSE(m_power->HoldShutdownBlock(kWhy));
}

// The address points at a path that does not exist, so every call returns false instead of
// reaching a bus.
TEST(LogindWithoutBus, EverythingFailsQuietly)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessaro-test-bus", 1);
    auto power = makeHostPowerControl();
    EXPECT_FALSE(power->ShutdownPC(EWX_SHUTDOWN_ | EWX_FORCE_));
    EXPECT_FALSE(power->SuspendPC());
    EXPECT_FALSE(power->HoldShutdownBlock(kWhy));
    EXPECT_FALSE(power->SetShutdownBlockReason(kWhy));
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything could open the system bus.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessaro-test-bus", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
