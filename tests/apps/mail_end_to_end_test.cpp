// The mail report from end to end: the built programs make a run of a set
// with mail on and deliver the report to a real SMTP server on loopback
// (tests/support/smtpd.py): tessarocli backup, and the window program in
// its one-shot mode (no display: Qt's offscreen platform), each with the
// MAIL section in the log it prints.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sets/set_file.h"
#include "support/smtp_server.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

const std::string kMailBanner = "*******************MAIL***********************";
const std::string kEndMailBanner = "*******************EndMail***********************";
const std::string kSaveBanner = "*******************SAVE***********************";

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

class MailEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.file("src"));
        fs::create_directories(dir.file("tmp"));
        std::ofstream(dir.file("src/Brief an Müller.txt")) << "Inhalt";
        // The internet switch on, or neither program would mail.
        std::ofstream(dir.file("tessaro.ini"), std::ios::binary) << "[PROG]\r\nMInternet=-1\r\n";
        BackupSet s;
        s.edIntervall = "täglich um 5:00";
        s.edZiel1 = dir.file("store");
        s.EdZiel2.clear();
        s.ZS = {dir.file("src")};
        s.cbmail = true;
        s.EmailA = "buero@example.org";
        s.esmtphost = "127.0.0.1";
        s.cbSMTPkw = false;  // the test server takes mail without AUTH
        s.EBetreff = "Büro Süd";
        s.EZOpt = kEZOptEveryRun;
        s.LOpt = kLOptClearBeforeRun;
        ASSERT_TRUE(Writeini(s, setFile()));
    }

    std::string setFile() const { return dir.file("job.set"); }

    // Runs `program` with `args`, the test server's port and private
    // folders in its environment, and no display.
    ProgramRun run(const std::string& program, const std::string& args, int port = 0) const
    {
        const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u TESSARO_CA_FILE"
                                " TESSARO_INI='" + dir.file("tessaro.ini") + "' TESSARO_SMTP_PORT=" +
                                (port ? std::to_string(port) : server.portText()) + " TMPDIR='" + dir.file("tmp") + "' HOME='" + dir.path() + "' ";
        ProgramRun r;
        FILE* p = ::popen((env + "'" + program + "' " + args + " 2>'" + dir.file("stderr.txt") + "'").c_str(), "r");
        if (!p)
            return r;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int status = ::pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    // The mail `n` carries the report of the run whose log is `out`.
    void expectReport(int n, const std::string& out) const
    {
        EXPECT_NE(out.find(kMailBanner + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find(kEndMailBanner + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("F E H L E R bei  SendMail"), std::string::npos) << out;
        const std::string store = dir.file("store");
        EXPECT_EQ(server.field(n, "subject"), "Tessaro-Logfile Büro Süd " + store);
        EXPECT_EQ(server.field(n, "from"), "buero@example.org");
        EXPECT_EQ(server.field(n, "to"), "buero@example.org");
        EXPECT_EQ(server.field(n, "auth"), "-");
        const std::string body = server.body(n);
        EXPECT_EQ(body.rfind("Tessaro-Log-file -\"täglich um 5:00\"- Sicherung nach " + store + "\r\n", 0), 0u)
            << body;
        // The whole log of this run up to the MAIL banner and its stamp.
        EXPECT_NE(body.find("\r\n" + kSaveBanner + "\r\n"), std::string::npos) << body;
        EXPECT_NE(body.find(dir.file("src/Brief an Müller.txt") + "\r\n"), std::string::npos) << body;
        EXPECT_NE(body.find("\r\n" + kMailBanner + "\r\n"), std::string::npos) << body;
        // A mail that went out leaves no copy of the log behind.
        EXPECT_FALSE(fs::exists(dir.file("tmp/tessaro-" + std::to_string(::getuid()) + "/job.log")));
    }

    test::ScratchDir dir{"tessaro-mail-e2e"};
    test::SmtpTestServer server;
};

TEST_F(MailEndToEndTest, TessarocliBackupMailsTheReport)
{
    const ProgramRun r = run(TESSAROCLI_PROGRAM, "backup '" + setFile() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.out << test::readText(dir.file("stderr.txt"));
    ASSERT_EQ(server.messageCount(), 1) << r.out;
    expectReport(1, r.out);
}

// The fault: a report that was not delivered left exit code 0 and nothing
// on standard error. tessarocli names it there, and the set's status
// records it; the data is saved, so the exit code stays 0.
TEST_F(MailEndToEndTest, UndeliveredReportIsNamedAndRecorded)
{
    test::SmtpTestServer refusing({.user = "anna", .password = "geheim", .authRequired = true});
    const ProgramRun r = run(TESSAROCLI_PROGRAM, "backup '" + setFile() + "'", refusing.port());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("F E H L E R bei  SendMail"), std::string::npos) << r.out;
    const std::string err = test::readText(dir.file("stderr.txt"));
    EXPECT_NE(err.find("Bericht per Mail nicht zugestellt: "), std::string::npos) << err;
    const std::string status = test::readText(setFile() + ".tessaro-status");
    EXPECT_NE(status.find("\r\nMail=0\r\nMailFehler="), std::string::npos) << status;

    const ProgramRun ok = run(TESSAROCLI_PROGRAM, "backup '" + setFile() + "'");
    EXPECT_EQ(ok.exitCode, 0) << ok.out;
    EXPECT_NE(test::readText(setFile() + ".tessaro-status").find("\r\nMail=-1\r\n"), std::string::npos);
}

#ifdef TESSARO_PROGRAM
TEST_F(MailEndToEndTest, WindowProgramOneShotMailsTheReport)
{
    const ProgramRun r = run(TESSARO_PROGRAM, "'" + setFile() + "' -i");
    EXPECT_EQ(r.exitCode, 0) << r.out << test::readText(dir.file("stderr.txt"));
    ASSERT_EQ(server.messageCount(), 1) << r.out;
    expectReport(1, r.out);
    // The set is written back with mail still on.
    EXPECT_NE(test::readText(setFile()).find("mail=-1\r\n"), std::string::npos);
}
#endif

}  // namespace
