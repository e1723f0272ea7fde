// The MAIL step against a real SMTP server on loopback (aiosmtpd, see
// tests/support/smtpd.py): what arrives, what the log and the host show,
// what happens to the temporary log file, and the failures.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "report/mail_step.h"
#include "report/smtp_client.h"
#include "support/smtp_server.h"
#include "system/text_codec.h"

using namespace tessaro;
using tessaro::test::SmtpTestServer;
using tessaro::test::TestPki;

namespace {

class RecordingHost : public RunHost {
public:
    std::vector<std::string> events;
    int pumps = 0;
    std::function<void()> onPump;

    void setTrayAnimated(bool animated) override { events.push_back(animated ? "tray animated" : "tray still"); }
    void setTrayImage(int image) override { events.push_back("tray image " + std::to_string(image)); }
    void setButton5(bool enabled, const std::string& caption) override
    {
        events.push_back(std::string("button5 ") + (enabled ? "on " : "off ") + caption);
    }
    void setStatus(std::string_view text) override { events.push_back("status " + std::string(text)); }
    void pump() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }
    void waitMs(int ms) override { events.push_back("wait " + std::to_string(ms)); }
};

// A listening socket that never answers: a server that hangs.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port on which nobody listens.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

const std::string kLongLine = "Lange Zeile " + std::string(200, '#') + " Ende äöü";

class MailStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        // The private temporary folder (TempPath) lies inside this test's folder.
        setenv("TMPDIR", m_dir.path().c_str(), 1);
        unsetenv("TESSARO_SMTP_PORT");
        unsetenv("TESSARO_CA_FILE");

        set.cbmail = true;
        set.EmailA = "anna@example.org, Büro <buero@example.org>";
        set.esmtphost = "127.0.0.1";
        set.EBetreff = "Backup Fa. Müller";
        set.edIntervall = "täglich um 5:00";
        set.EZOpt = kEZOptEveryRun;
        set.cbSMTPkw = true;

        info.setFile = "/home/anna/Sets/Büro.set";
        info.actualTarget = "/srv/Sicherung Ü";
        info.savestartZeit = "03.02.2025 14:05:01";
        info.runStartTime = "14:05:02";

        log.append("*******************SAVE***********************");
        log.append("03.02.2025 14:05:02");
        log.append("verwendeter Schlüssel: **********");
        log.append("/home/anna/Übung größer.txt");
        log.append(".versteckt");
        log.append(".");
        log.append("From Anna");
        log.append(kLongLine);

        ctx.clock = &clock;
        ctx.abortRequested = [this] { return aborted; };
    }
    void TearDown() override
    {
        setenv("TMPDIR", test::tempBase().c_str(), 1);
        unsetenv("TESSARO_SMTP_PORT");
        unsetenv("TESSARO_CA_FILE");
    }

    void usePort(int port) { setenv("TESSARO_SMTP_PORT", std::to_string(port).c_str(), 1); }

    std::string tempLog() const { return m_dir.path() + "/tessaro-" + std::to_string(::getuid()) + "/Büro.log"; }

    // The lines of the log from the MAIL banner on.
    std::vector<std::string> mailSection() const
    {
        const auto& l = log.lines();
        auto it = std::find(l.begin(), l.end(), banner::kMail);
        return std::vector<std::string>(it, l.end());
    }
    bool logHas(const std::string& line) const
    {
        return std::find(log.lines().begin(), log.lines().end(), line) != log.lines().end();
    }

    test::ScratchDir m_dir{"tessaro-mail"};
    BackupSet set;
    MailRunInfo info;
    RunLog log;
    RecordingHost host;
    FixedClock clock{{2025, 2, 3, 14, 7, 30}};
    RunContext ctx;
    bool aborted = false;
    MailStep step{host, ctx};
};

}  // namespace

// One mail to a plain server that offers AUTH: everything as composed, no
// login without a user name, the temporary file gone afterwards.
TEST_F(MailStepTest, DeliversTheLogWithUmlauts)
{
    SmtpTestServer server({.user = "anna", .password = "geheim"});
    usePort(server.port());
    set.esmtpusername = "";
    set.esmtppassw = "geheim";

    step.mailTimeCheck(set, info, log);

    ASSERT_EQ(server.messageCount(), 1) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(server.field(1, "subject"), "Tessaro-Logfile Backup Fa. Müller /srv/Sicherung Ü");
    EXPECT_EQ(server.field(1, "from"), "anna@example.org");
    EXPECT_EQ(server.field(1, "to"), "anna@example.org, Büro <buero@example.org>");
    EXPECT_EQ(server.field(1, "reply-to"), "anna@example.org, Büro <buero@example.org>");
    EXPECT_EQ(server.field(1, "mail_from"), "anna@example.org");
    EXPECT_EQ(server.fields(1)["rcpt"], (std::vector<std::string>{"anna@example.org", "buero@example.org"}));
    EXPECT_EQ(server.field(1, "cc"), "");
    EXPECT_EQ(server.field(1, "bcc"), "");
    EXPECT_EQ(server.field(1, "auth"), "-");
    EXPECT_FALSE(server.sawEvent("AUTH"));

    // The body: line 1, then the log as it stood when the mail was composed
    // (with the MAIL banner and its time stamp), byte for byte.
    std::string expected = "Tessaro-Log-file -\"täglich um 5:00\"- Sicherung nach /srv/Sicherung Ü\r\n";
    const auto section = mailSection();
    for (std::size_t i = 0; i + 2 < log.lines().size(); ++i)
        expected += log.lines()[i] + "\r\n";
    EXPECT_EQ(server.body(1), expected);
    EXPECT_NE(server.body(1).find("\r\n.versteckt\r\n.\r\nFrom Anna\r\n" + kLongLine + "\r\n"), std::string::npos);
    // 7-bit on the wire.
    for (char c : server.raw(1))
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u);

    EXPECT_EQ(section, (std::vector<std::string>{banner::kMail, "03.02.2025 14:07:30", "03.02.2025 14:07:30",
                                                 banner::kEndMail}));
    EXPECT_EQ(host.events, (std::vector<std::string>{"button5 off Mail wegschicken", "status Sending Mail", "wait 1000",
                                                     "tray still", "tray image 1", "status Mail ready"}));
    EXPECT_EQ(step.TmplogFilename(), tempLog());
    EXPECT_FALSE(std::filesystem::exists(tempLog()));
}

// STARTTLS offered and trusted (through TESSARO_CA_FILE): the login goes
// over TLS with AUTH LOGIN.
TEST_F(MailStepTest, StartTlsThenAuthLogin)
{
    const TestPki& pki = TestPki::get();
    SmtpTestServer server(
        {.cert = pki.serverCert, .key = pki.serverKey, .user = "anna", .password = "gehe1m", .authRequired = true});
    usePort(server.port());
    setenv("TESSARO_CA_FILE", pki.caFile.c_str(), 1);
    set.esmtphost = "localhost";
    set.esmtpusername = "anna";
    set.esmtppassw = "gehe1m";

    step.mailTimeCheck(set, info, log);

    ASSERT_EQ(server.messageCount(), 1) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(server.field(1, "tls"), "1");
    EXPECT_EQ(server.field(1, "auth"), "anna");
    const auto ev = server.events();
    const auto at = [&](const std::string& e) { return std::find(ev.begin(), ev.end(), e) - ev.begin(); };
    EXPECT_LT(at("TLS-OK"), at("AUTH LOGIN anna ok"));
    EXPECT_LT(at("AUTH LOGIN anna ok"), static_cast<long>(ev.size()));
    EXPECT_FALSE(logHas(mailtext::kErrorLine));
    EXPECT_FALSE(std::filesystem::exists(tempLog()));
}

// The fault: a server that offered no STARTTLS (or one whose STARTTLS an
// attacker stripped) got AUTH LOGIN with the password in the clear. It gets
// neither the password nor the mail, unless the defaults file names it.
TEST_F(MailStepTest, PlainServerGetsThePasswordOnlyWhenNamed)
{
    SmtpTestServer server({.user = "anna", .password = "geheim", .authRequired = true});
    usePort(server.port());
    set.esmtpusername = "anna";
    set.esmtppassw = "geheim";
    step.mailTimeCheck(set, info, log);
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_FALSE(server.sawEvent("AUTH"));
    EXPECT_FALSE(server.sawEvent("MAIL"));
    const auto section = mailSection();
    ASSERT_EQ(section.size(), 6u) << ::testing::PrintToString(section);
    EXPECT_EQ(section[2], mailtext::kErrorLine);
    EXPECT_NE(section[3].find("STARTTLS"), std::string::npos) << section[3];
    EXPECT_TRUE(step.outcome().tried);
    EXPECT_FALSE(step.outcome().delivered);
    EXPECT_NE(step.outcome().reason.find("STARTTLS"), std::string::npos);

    ProgramDefaults defaults;
    defaults.SMTPOhneTLS = "mail.example.org, 127.0.0.1";
    step.setSecurity(mailSecurityFor(defaults));
    log.clear();
    step.mailTimeCheck(set, info, log);
    ASSERT_EQ(server.messageCount(), 1) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(server.field(1, "auth"), "anna");
    EXPECT_EQ(server.field(1, "tls"), "0");
    EXPECT_TRUE(step.outcome().delivered);

    set.esmtppassw = "falsch";
    step.mailTimeCheck(set, info, log);
    EXPECT_EQ(server.messageCount(), 1);
    EXPECT_TRUE(server.sawEvent("AUTH LOGIN anna fail"));
    EXPECT_TRUE(logHas(mailtext::kErrorLine));
    EXPECT_FALSE(step.outcome().delivered);
    EXPECT_TRUE(std::filesystem::exists(tempLog()));
}

TEST(MailSecurity, FromTheDefaultsFile)
{
    ProgramDefaults d;
    d.SMTPOhneTLS = " mail.firma.local;Relay ,,10.0.0.5 ";
    d.SMTPCADatei = "/etc/ssl/firma-ca.pem";
    const MailSecurity m = mailSecurityFor(d);
    EXPECT_EQ(m.plainLoginHosts, (std::vector<std::string>{"mail.firma.local", "Relay", "10.0.0.5"}));
    EXPECT_EQ(m.caFile, "/etc/ssl/firma-ca.pem");
    BackupSet set;
    set.esmtphost = "relay";
    set.esmtpusername = "anna";
    EXPECT_TRUE(smtpJobFor(set, {}, m).plainLoginAllowed);
    set.esmtphost = "relay2";
    EXPECT_FALSE(smtpJobFor(set, {}, m).plainLoginAllowed);
    EXPECT_EQ(smtpJobFor(set, {}, m).extraCaFile, "/etc/ssl/firma-ca.pem");
    EXPECT_FALSE(smtpJobFor(set, {}, MailSecurity{}).plainLoginAllowed);
}

// "mit Authentifizierung" off: the user name in the set is not used.
TEST_F(MailStepTest, NoAuthenticationWhenSwitchedOff)
{
    SmtpTestServer server({.user = "anna", .password = "geheim"});
    usePort(server.port());
    set.cbSMTPkw = false;
    set.esmtpusername = "anna";
    set.esmtppassw = "geheim";
    step.mailTimeCheck(set, info, log);
    ASSERT_EQ(server.messageCount(), 1);
    EXPECT_FALSE(server.sawEvent("AUTH"));
}

// A server whose certificate does not verify (unknown issuer, other host
// name) gets no login and no mail; the error line is logged.
TEST_F(MailStepTest, UntrustedCertificateGetsNoPassword)
{
    const TestPki& pki = TestPki::get();
    struct Case {
        std::string name, cert, key, host;
    };
    const Case cases[] = {
        {"self-signed", pki.selfSignedCert, pki.selfSignedKey, "localhost"},
        {"other host", pki.otherHostCert, pki.otherHostKey, "127.0.0.1"},
    };
    setenv("TESSARO_CA_FILE", pki.caFile.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer server({.cert = c.cert, .key = c.key, .user = "anna", .password = "geheim"});
        usePort(server.port());
        set.esmtphost = c.host;
        set.esmtpusername = "anna";
        set.esmtppassw = "geheim";
        log.clear();
        step.mailTimeCheck(set, info, log);

        // (Under TLS 1.3 the server may finish its side of the handshake
        // before the client rejects the certificate.)
        EXPECT_TRUE(server.sawEvent("STARTTLS"));
        EXPECT_FALSE(server.sawEvent("AUTH"));
        EXPECT_FALSE(server.sawEvent("MAIL"));
        EXPECT_EQ(server.messageCount(), 0);
        const auto section = mailSection();
        ASSERT_EQ(section.size(), 6u) << ::testing::PrintToString(section);
        EXPECT_EQ(section[2], mailtext::kErrorLine);
        EXPECT_NE(section[3].find("Zertifikat"), std::string::npos) << section[3];
        EXPECT_TRUE(std::filesystem::exists(tempLog()));
    }
}

// The fault: a server with STARTTLS whose certificate the system does not
// trust got nothing, not even a mail without a login. Without a login there
// is nothing to protect: the report goes over the unverified TLS, and the
// log says so. A CA file named in the defaults file verifies it.
TEST_F(MailStepTest, UntrustedCertificateWithoutLoginStillGetsTheReport)
{
    const TestPki& pki = TestPki::get();
    SmtpTestServer server({.cert = pki.selfSignedCert, .key = pki.selfSignedKey});
    usePort(server.port());
    set.esmtphost = "localhost";
    set.esmtpusername = "";
    step.mailTimeCheck(set, info, log);
    ASSERT_EQ(server.messageCount(), 1) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(server.field(1, "tls"), "1");
    EXPECT_FALSE(logHas(mailtext::kErrorLine));
    const auto section = mailSection();
    ASSERT_EQ(section.size(), 5u) << ::testing::PrintToString(section);
    EXPECT_EQ(section[2].rfind(mailtext::kUnverified, 0), 0u) << section[2];
    EXPECT_TRUE(step.outcome().delivered);

    // The CA file of the defaults file: verified, the login goes over it.
    SmtpTestServer trusted({.cert = pki.serverCert, .key = pki.serverKey, .user = "anna", .password = "geheim"});
    usePort(trusted.port());
    ProgramDefaults defaults;
    defaults.SMTPCADatei = pki.caFile;
    step.setSecurity(mailSecurityFor(defaults));
    set.esmtpusername = "anna";
    set.esmtppassw = "geheim";
    log.clear();
    step.mailTimeCheck(set, info, log);
    ASSERT_EQ(trusted.messageCount(), 1) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(trusted.field(1, "auth"), "anna");
    EXPECT_EQ(mailSection().size(), 4u) << "no line about an unverified certificate";
}

// Refused connection: the error line between the banners, the status texts
// in order, and the temporary file left behind, owner-only, holding the
// log up to the MAIL banner and its time stamp.
TEST_F(MailStepTest, RefusedConnectionKeepsTheTemporaryFile)
{
    usePort(closedPort());
    step.mailTimeCheck(set, info, log);

    const auto section = mailSection();
    ASSERT_EQ(section.size(), 6u) << ::testing::PrintToString(section);
    EXPECT_EQ(section[0], banner::kMail);
    EXPECT_EQ(section[2], mailtext::kErrorLine);
    EXPECT_EQ(section[3].rfind(mailtext::kReasonPrefix, 0), 0u);
    EXPECT_NE(section[3].find("Keine Verbindung"), std::string::npos) << section[3];
    EXPECT_EQ(section[5], banner::kEndMail);
    EXPECT_TRUE(step.outcome().tried);
    EXPECT_FALSE(step.outcome().delivered);
    EXPECT_NE(step.outcome().reason.find("Keine Verbindung"), std::string::npos);
    EXPECT_EQ(host.events, (std::vector<std::string>{"button5 off Mail wegschicken", "status Sending Mail", "wait 1000",
                                                     "tray still", "tray image 1", "status Mail ready"}));

    ASSERT_TRUE(std::filesystem::exists(tempLog()));
    struct stat st {};
    ASSERT_EQ(::stat(tempLog().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string expected;
    for (std::size_t i = 0; i + 4 < log.lines().size(); ++i)
        expected += *utf8ToCp1252(log.lines()[i]) + "\r\n";
    EXPECT_EQ(test::readText(tempLog()), expected);
}

// CR or LF in the address or the subject: refused with the error line,
// nothing reaches the server.
TEST_F(MailStepTest, HeaderInjectionSendsNothing)
{
    SmtpTestServer server;
    usePort(server.port());
    const std::pair<std::string, std::string> cases[] = {
        {"anna@example.org\r\nBcc: mallory@example.net", "Backup"},
        {"anna@example.org\nBcc: mallory@example.net", "Backup"},
        {"anna@example.org", "Backup\r\nBcc: mallory@example.net"},
        {"anna@example.org", "Backup\nBcc: mallory@example.net"},
    };
    for (const auto& [address, subject] : cases) {
        set.EmailA = address;
        set.EBetreff = subject;
        log.clear();
        step.mailTimeCheck(set, info, log);
        const auto section = mailSection();
        ASSERT_EQ(section.size(), 6u) << ::testing::PrintToString(section);
        EXPECT_EQ(section[2], mailtext::kErrorLine);
        EXPECT_NE(section[3].find("Zeilenumbruch"), std::string::npos) << section[3];
    }
    EXPECT_FALSE(server.sawEvent("CONNECT"));
}

// The hour rules as the log and the server see them.
TEST_F(MailStepTest, HourRules)
{
    SmtpTestServer server;
    usePort(server.port());
    struct Case {
        bool cbmail;
        std::string schedule;
        int EZOpt;
        std::string uz;
        std::size_t sectionLines;  // 0: no MAIL section
        int mails;
    };
    const Case cases[] = {
        {false, "täglich um 5:00", kEZOptEveryRun, "", 0, 0}, {true, "stündlich", kEZOptDaily, "09", 0, 0},
        {true, "stündlich", kEZOptDaily, "14", 4, 1},         {true, "täglich um 5:00", kEZOptDaily, "09", 4, 0},
        {true, "täglich um 5:00", kEZOptEveryRun, "", 4, 1},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schedule + " uz " + c.uz);
        set.cbmail = c.cbmail;
        set.edIntervall = c.schedule;
        set.EZOpt = c.EZOpt;
        set.uz = c.uz;
        log.clear();
        log.append("*******************SAVE***********************");
        host.events.clear();
        step.mailTimeCheck(set, info, log);  // started 14:05
        sent += c.mails;
        EXPECT_EQ(server.messageCount(), sent);
        const auto section = mailSection();
        EXPECT_EQ(section.size(), c.sectionLines) << ::testing::PrintToString(section);
        if (c.sectionLines > 0) {
            EXPECT_EQ(section.front(), banner::kMail);
            EXPECT_EQ(section.back(), banner::kEndMail);
        }
        // Without a send the step touches neither button nor status line.
        EXPECT_EQ(host.events.empty(), c.mails == 0);
    }
}

// A server that accepts the connection and then says nothing: the reply
// time-out ends the send, and the host is pumped about every 25 ms meanwhile.
TEST(SmtpClient, SilentServerTimesOut)
{
    SilentServer silent;
    SmtpJob job;
    job.host = "127.0.0.1";
    job.port = silent.port();
    job.envelopeFrom = "anna@example.org";
    job.recipients = {"anna@example.org"};
    job.message = "Subject: x\r\n\r\nx\r\n";
    job.replyTimeoutSeconds = 1;
    int pumps = 0;
    const auto start = std::chrono::steady_clock::now();
    const Status s = sendSmtp(job, {.pump = [&] { ++pumps; }, .aborted = {}});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, ErrorCode::Network);
    EXPECT_NE(s.error().message.find("antwortet nicht"), std::string::npos) << s.error().message;
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_GE(pumps, 10);  // about 40 in one second
}

// "Sicherung abbrechen" while the client waits ends the send at once.
TEST_F(MailStepTest, AbortEndsTheWait)
{
    SilentServer silent;
    usePort(silent.port());
    host.onPump = [this] {
        if (host.pumps == 5)
            aborted = true;
    };
    const auto start = std::chrono::steady_clock::now();
    step.mailTimeCheck(set, info, log);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const auto section = mailSection();
    ASSERT_EQ(section.size(), 6u) << ::testing::PrintToString(section);
    EXPECT_EQ(section[2], mailtext::kErrorLine);
    EXPECT_NE(section[3].find("abgebrochen"), std::string::npos) << section[3] << " pumps " << host.pumps;
    EXPECT_TRUE(std::filesystem::exists(tempLog()));
}

// An abort that is already set when the send begins: no connection at all.
TEST_F(MailStepTest, AbortBeforeTheSend)
{
    SmtpTestServer server;
    usePort(server.port());
    aborted = true;
    step.mailTimeCheck(set, info, log);
    const auto section = mailSection();
    ASSERT_EQ(section.size(), 6u) << ::testing::PrintToString(section);
    EXPECT_NE(section[3].find("abgebrochen"), std::string::npos) << section[3];
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_FALSE(server.sawEvent("CONNECT"));
}

// Host texts that could reshape the URL are refused before any connection.
TEST(SmtpClient, HostMustBeAHostName)
{
    for (const char* host : {"", "user@127.0.0.1", "127.0.0.1/x", "127.0.0.1:25", "a b", "[::1", "exa\nmple"}) {
        SmtpJob job;
        job.host = host;
        job.envelopeFrom = "a@b.de";
        job.recipients = {"a@b.de"};
        const Status s = sendSmtp(job);
        ASSERT_FALSE(s) << host;
        EXPECT_EQ(s.error().code, ErrorCode::Invalid) << host;
    }
}
