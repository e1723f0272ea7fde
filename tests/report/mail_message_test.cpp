// The report mail as text: golden message, address lists, the encodings
// and the hour rules. No server involved.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "report/mail_message.h"
#include "report/mail_step.h"
#include "tests/support/test_host.h"

using namespace tessaro;

namespace {

// Ends every line, the last one included, with CRLF, as the composed text does.
std::string crlf(std::initializer_list<std::string> lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

// The log lines cover each body rule: non-ASCII text, a leading ".", a "." alone, "From " at a
// line start, '=' and a trailing blank. Date and message id are fixed so the text is the same on
// every run.
ReportMailInput sampleInput()
{
    ReportMailInput in;
    in.EmailA = "anna@example.org, Büro Müller <buero@example.org>";
    in.EBetreff = "Backup Fa. Müller";
    in.edIntervall = "täglich um 5:00";
    in.edZiel = "/srv/Sicherung";
    in.logLines = {"*******************SAVE***********************",
                   "03.02.2025 14:05:09",
                   "verwendeter Schlüssel: **********",
                   "/home/anna/Übung.txt",
                   ".versteckt",
                   ".",
                   "From here",
                   "a=b "};
    in.date = "Mon, 03 Feb 2025 14:05:09 +0100";
    in.messageIdLocal = "20250203140509.ab12";
    return in;
}

}  // namespace

TEST(ReportMail, GoldenMessage)
{
    const auto mail = composeReportMail(sampleInput());
    ASSERT_TRUE(mail) << mail.error().describe();
    // The envelope sender is the first address; recipients are the bare addresses without names.
    EXPECT_EQ(mail->envelopeFrom, "anna@example.org");
    EXPECT_EQ(mail->recipients, (std::vector<std::string>{"anna@example.org", "buero@example.org"}));
    // Reply-To would reach 80 characters on one line and is folded after the comma, while the
    // 74-character To line is not. The non-ASCII name and subject go out as base64 encoded words,
    // the subject split in two.
    EXPECT_EQ(mail->text, crlf({"Date: Mon, 03 Feb 2025 14:05:09 +0100",
                                "From: anna@example.org",
                                "Reply-To: anna@example.org,",
                                " =?UTF-8?B?QsO8cm8gTcO8bGxlcg==?= <buero@example.org>",
                                "To: anna@example.org, =?UTF-8?B?QsO8cm8gTcO8bGxlcg==?= <buero@example.org>",
                                "Subject: =?UTF-8?B?VGVzc2Fyby1Mb2dmaWxlIEJhY2t1cCBGYS4gTcO8bGxlciAvc3J2?=",
                                " =?UTF-8?B?L1NpY2hlcnVuZw==?=",
                                "Message-ID: <20250203140509.ab12@example.org>",
                                "MIME-Version: 1.0",
                                "Content-Type: text/plain; charset=UTF-8",
                                "Content-Transfer-Encoding: quoted-printable",
                                "",
                                "Tessaro-Log-file -\"t=C3=A4glich um 5:00\"- Sicherung nach /srv/Sicherung",
                                "*******************SAVE***********************",
                                "03.02.2025 14:05:09",
                                "verwendeter Schl=C3=BCssel: **********",
                                "/home/anna/=C3=9Cbung.txt",
                                "=2Eversteckt",
                                "=2E",
                                "=46rom here",
                                "a=3Db=20"}));
}

TEST(ReportMail, SubjectAndFirstLineTexts)
{
    const ReportMailInput in = sampleInput();
    // Subject is a fixed prefix, the subject text and the target; the first body line quotes the
    // interval.
    EXPECT_EQ(reportMailSubject(in), "Tessaro-Logfile Backup Fa. Müller /srv/Sicherung");
    EXPECT_EQ(reportMailFirstLine(in), "Tessaro-Log-file -\"täglich um 5:00\"- Sicherung nach /srv/Sicherung");
}

// A CR or LF in the address or the subject text would let the text add
// headers or recipients: such a mail is not composed at all.
TEST(ReportMail, HeaderInjectionRefused)
{
    struct Case {
        std::string EmailA, EBetreff, fieldInMessage;
    };
    // A CR, an LF or both in either field refuses the mail with Invalid and a message naming the
    // field.
    const Case cases[] = {
        {"anna@example.org\r\nBcc: mallory@example.net", "Backup", "E-Mail-Adresse"},
        {"anna@example.org\nBcc: mallory@example.net", "Backup", "E-Mail-Adresse"},
        {"anna@example.org", "Backup\r\nBcc: mallory@example.net", "Betreffzeile"},
        {"anna@example.org", "Backup\rX-Evil: 1", "Betreffzeile"},
        {"anna@example.org", "Backup\n", "Betreffzeile"},
    };
    for (const Case& c : cases) {
        ReportMailInput in = sampleInput();
        in.EmailA = c.EmailA;
        in.EBetreff = c.EBetreff;
        const auto mail = composeReportMail(in);
        ASSERT_FALSE(mail) << c.EmailA << " / " << c.EBetreff;
        EXPECT_EQ(mail.error().code, ErrorCode::Invalid);
        EXPECT_NE(mail.error().message.find(c.fieldInMessage), std::string::npos) << mail.error().message;
    }
    // A line break in the target (a folder name) cannot inject: the subject
    // is then written as encoded words.
    ReportMailInput in = sampleInput();
    in.edZiel = "/srv/a\r\nBcc: mallory@example.net";
    const auto mail = composeReportMail(in);
    ASSERT_TRUE(mail);
    // Cuts after the last header line's CRLF, so a header line starting with "Bcc:" would still be
    // found.
    const std::string headers = mail->text.substr(0, mail->text.find("\r\n\r\n") + 2);
    EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << headers;
    EXPECT_EQ(mail->recipients.size(), 2u);
}

TEST(ReportMail, AddressLists)
{
    struct Case {
        std::string text;
        std::vector<std::string> addresses;  // empty: refused
        std::vector<std::string> names = {};
    };
    // A case with no names leaves them unchecked. ',' and ';' both separate, a trailing one is
    // ignored, blanks around an address are trimmed, and a quoted name may hold a comma.
    const Case cases[] = {
        {"anna@example.org", {"anna@example.org"}, {""}},
        {"  anna@example.org  ", {"anna@example.org"}, {""}},
        {"anna@example.org,bert@example.org;carl@example.org,",
         {"anna@example.org", "bert@example.org", "carl@example.org"}},
        {"<anna@example.org>", {"anna@example.org"}, {""}},
        {"Anna <anna@example.org>", {"anna@example.org"}, {"Anna"}},
        {"\"Beispiel, Anna\" <anna@example.org>, bert@example.org",
         {"anna@example.org", "bert@example.org"},
         {"Beispiel, Anna", ""}},
        {"o'brien+backup@mail.example-firma.de", {"o'brien+backup@mail.example-firma.de"}, {""}},
        {"", {}},
        {" , ", {}},
        {"anna", {}},
        {"anna@", {}},
        {"@example.org", {}},
        {"anna@@example.org", {}},
        {"anna@example..org", {}},
        {"an na@example.org", {}},
        {"anna@exämple.org", {}},
        {"Anna <anna@example.org", {}},
        {"Anna <anna@example.org> x", {}},
        {"anna@example.org\t\x01", {}},
    };
    for (const Case& c : cases) {
        const auto list = parseAddressList(c.text);
        if (c.addresses.empty()) {
            EXPECT_FALSE(list) << c.text;
            continue;
        }
        ASSERT_TRUE(list) << c.text << ": " << list.error().describe();
        std::vector<std::string> got, names;
        for (const auto& a : *list) {
            got.push_back(a.address);
            names.push_back(a.name);
        }
        EXPECT_EQ(got, c.addresses) << c.text;
        if (!c.names.empty()) {
            EXPECT_EQ(names, c.names) << c.text;
        }
    }
}

TEST(ReportMail, DisplayNamesInHeaders)
{
    ReportMailInput in = sampleInput();
    // The repeated address stays in the To header but gets one copy; From uses the first entry
    // with its quoted name, and To folds before the third entry.
    in.EmailA = "\"Beispiel, Anna\" <anna@example.org>, Bert <bert@example.org>, anna@example.org";
    const auto mail = composeReportMail(in);
    ASSERT_TRUE(mail);
    EXPECT_NE(mail->text.find("From: \"Beispiel, Anna\" <anna@example.org>\r\n"), std::string::npos);
    EXPECT_NE(mail->text.find("To: \"Beispiel, Anna\" <anna@example.org>, Bert <bert@example.org>,\r\n "
                              "anna@example.org\r\n"),
              std::string::npos)
        << mail->text;
    // Each address receives one copy.
    EXPECT_EQ(mail->recipients, (std::vector<std::string>{"anna@example.org", "bert@example.org"}));
}

TEST(ReportMail, QuotedPrintable)
{
    const std::string x75(75, 'x');
    const std::string x76(76, 'x');
    struct Case {
        std::string in, out;
    };
    // Dots, a leading "From", '=', trailing blanks and tabs, and bare CR or LF are encoded; CRLF
    // pairs pass through.
    const Case cases[] = {
        {"abc\r\n", "abc\r\n"},
        {"ä=\r\n", "=C3=A4=3D\r\n"},
        {"trailing \r\n", "trailing=20\r\n"},
        {"tab\t\r\n", "tab=09\r\n"},
        {"in side\r\n", "in side\r\n"},
        {".\r\n..x\r\n", "=2E\r\n=2E.x\r\n"},
        {"From x\r\nFromage\r\n", "=46rom x\r\nFromage\r\n"},
        {"bare\nlf\rcr\r\n", "bare=0Alf=0Dcr\r\n"},
        {"no end", "no end"},
        {"\r\n\r\n", "\r\n\r\n"},
        // 76 characters fit one line; the 77th makes a soft break after 75.
        {x76 + "\r\n", x76 + "\r\n"},
        {x76 + "y\r\n", x75 + "=\r\nxy\r\n"},
        // An encoded byte is never split, and a line that starts after a
        // soft break with "." is protected as well.
        {std::string(74, 'x') + "ä\r\n", std::string(74, 'x') + "=\r\n=C3=A4\r\n"},
        {x75 + ".x\r\n", x75 + "=\r\n=2Ex\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeQuotedPrintable(c.in), c.out) << c.in;

    // Every encoded line is short and 7-bit.
    std::string big;
    for (int i = 0; i < 50; ++i)
        big += std::string(i * 7, 'a') + "äöü ß =.\t \r\n";
    std::istringstream lines(encodeQuotedPrintable(big));
    for (std::string line; std::getline(lines, line, '\n');) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        EXPECT_LE(line.size() - 1, 76u);
        for (char ch : line)
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80u);
    }
}

TEST(ReportMail, HeaderText)
{
    // Plain ASCII text stays as it is; an ASCII value shaped like an encoded word is encoded.
    EXPECT_EQ(encodeHeaderText("Subject", "Tessaro-Logfile Backup /srv"), "Subject: Tessaro-Logfile Backup /srv\r\n");
    // Something that looks like an encoded word must not be decoded as one.
    EXPECT_EQ(encodeHeaderText("Subject", "=?x?="), "Subject: =?UTF-8?B?PT94Pz0=?=\r\n");
    // A long text is split into words between characters, never inside one.
    const std::string value = "Tessaro-Logfile " + std::string(22, 'x') + "ääää";
    // The ASCII part, 38 characters, fills the first word and the four umlauts the second, so no
    // character is split between words.
    EXPECT_EQ(encodeHeaderText("Subject", value),
              "Subject: =?UTF-8?B?VGVzc2Fyby1Mb2dmaWxlIHh4eHh4eHh4eHh4eHh4eHh4eHh4eHg=?=\r\n"
              " =?UTF-8?B?w6TDpMOkw6Q=?=\r\n");
}

TEST(ReportMail, DateHeader)
{
    // The offset is in minutes: 60 gives +0100, -330 gives -0530; the weekday is derived, the leap
    // day included.
    EXPECT_EQ(rfc5322Date({2025, 2, 3, 14, 5, 9}, 60), "Mon, 03 Feb 2025 14:05:09 +0100");
    EXPECT_EQ(rfc5322Date({2024, 2, 29, 0, 0, 0}, 0), "Thu, 29 Feb 2024 00:00:00 +0000");
    EXPECT_EQ(rfc5322Date({2025, 12, 31, 23, 59, 59}, -330), "Wed, 31 Dec 2025 23:59:59 -0530");

    // On Windows the system's zone, which the test runner sets to the same.
#ifndef _WIN32
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // A zone with summer time gives 60 minutes in February and 120 in July; tzset follows each
    // change of TZ, and the old value is restored afterwards.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
#endif
    EXPECT_EQ(localUtcOffsetMinutes({2025, 2, 3, 14, 5, 9}), 60);
    EXPECT_EQ(localUtcOffsetMinutes({2025, 7, 3, 14, 5, 9}), 120);
#ifndef _WIN32
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

// When the MAIL step runs (first column) and when it sends (second).
TEST(MailHourRule, Table)
{
    struct Case {
        std::string schedule;
        int EZOpt;
        std::string uz;
        std::string savestartZeit;
        std::string runStartTime;
        bool stepDue, sendDue;
    };
    // Hourly schedules ("15min" too) run and send only when "uz" equals the start hour; the daily
    // one runs at its time but sends only when the hour equals "uz"; kEZOptEveryRun ignores "uz".
    const Case cases[] = {
        {"stündlich", kEZOptDaily, "09", "03.02.2025 14:05:01", "14:05:02", false, false},
        {"stündlich", kEZOptDaily, "14", "03.02.2025 14:05:01", "14:05:02", true, true},
        {"15min", kEZOptDaily, "14", "03.02.2025 14:59:59", "14:59:59", true, true},
        {"stündlich", kEZOptEveryRun, "09", "03.02.2025 14:05:01", "14:05:02", true, true},
        {"täglich um 5:00", kEZOptDaily, "09", "03.02.2025 05:00:01", "05:00:02", true, false},
        {"täglich um 9:00", kEZOptDaily, "09", "03.02.2025 09:00:01", "09:00:02", true, true},
        {"täglich um 5:00", kEZOptEveryRun, "", "03.02.2025 05:00:01", "05:00:02", true, true},
        // A run that starts exactly at midnight has the date alone as its stamp.
        {"stündlich", kEZOptDaily, "00", "03.02.2025", "00:00:00", true, true},
        // A one-digit hour typed into the field means that hour.
        {"stündlich", kEZOptDaily, "9", "03.02.2025 09:30:00", "09:30:00", true, true},
        {"Täglich um 5:00", kEZOptDaily, "09", "03.02.2025 05:00:01", "05:00:02", false, false},
    };
    for (const Case& c : cases) {
        BackupSet set;
        set.cbmail = true;
        set.edIntervall = c.schedule;
        set.EZOpt = c.EZOpt;
        set.uz = c.uz;
        EXPECT_EQ(mailStepDue(set, c.savestartZeit), c.stepDue) << c.schedule << " " << c.uz << " " << c.savestartZeit;
        EXPECT_EQ(mailSendDue(set, c.runStartTime), c.sendDue) << c.schedule << " " << c.uz << " " << c.runStartTime;
        // Without cbmail the step is never due, whatever the schedule.
        set.cbmail = false;
        EXPECT_FALSE(mailStepDue(set, c.savestartZeit));
    }
}

TEST(MailHourRule, PortOverride)
{
    test::unsetEnv("TESSARO_SMTP_PORT");
    EXPECT_EQ(smtpPort(), 25);
    // Empty, zero, above 65535, trailing text, negative and non-numeric values all fall back to
    // 25.
    for (const char* bad : {"", "0", "65536", "25x", "-1", "abc"}) {
        test::setEnv("TESSARO_SMTP_PORT", bad);
        EXPECT_EQ(smtpPort(), 25) << bad;
    }
    test::setEnv("TESSARO_SMTP_PORT", "2525");
    EXPECT_EQ(smtpPort(), 2525);
    // Removed again so later tests see the default.
    test::unsetEnv("TESSARO_SMTP_PORT");
}
