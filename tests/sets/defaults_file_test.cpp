/*
 * Tests ReadTessaroIni, which fills a BackupSet and a ProgramDefaults from the program-wide
 * defaults file, and its place before Readini at start-up. busySet gives a state that differs from
 * every table default, so each test shows which fields a read replaces and which it leaves. The
 * cases are a missing file, a file with every key, edge values of ZuSichern and Art, and a set
 * read afterwards.
 */
#include "sets/defaults_file.h"

#include <gtest/gtest.h>

#include "sets/set_file.h"
#include "test_support.h"

namespace tessaro {
namespace {

using test::TempDir;
using test::writeBytes;

// A window state that differs from every default, so a test sees which
// settings the defaults file replaces and which it leaves.
BackupSet busySet()
{
    BackupSet s;
    s.edIntervall = "3h";
    s.mi = "45";
    s.cbmail = s.cbFTP = s.CBPassive = s.CBNoFTP = true;
    s.EmailA = s.esmtphost = s.esmtpusername = s.esmtppassw = s.EBetreff = "alt";
    s.EFTPHost = s.EFTPUsername = s.EFTPpassw = s.eVerzeichnis = s.EBasis = s.EProxy = s.EproxyPort = "alt";
    s.ZS = {"alt"};
    s.MitSSL = false;
    s.MitVZ = true;
    s.VOpt = kVOptUnlimited;
    s.ETage = s.EAnz = "1";
    // Not covered by the defaults file.
    s.uz = "12";
    s.EZOpt = kEZOptDaily;
    s.cbSMTPkw = false;
    s.edZiel1 = "/ziel";
    s.eschlussel = "key";
    s.excl = {"x"};
    return s;
}

TEST(DefaultsFile, MissingFileGivesTheTableDefaults)
{
    TempDir dir;
    BackupSet s = busySet();
    // d starts with non-default values, so the checks at the end show that a missing file still
    // resets the program defaults.
    ProgramDefaults d{"alt", true};
    const Status st = ReadTessaroIni(s, d, dir.file("tessaro.ini"));
    // The NotFound status does not stop the read: s and d are still set to the table defaults.
    // This is why the start-up sequence below can ignore the status.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, ErrorCode::NotFound);

    // Starting from busySet keeps uz, EZOpt, cbSMTPkw, edZiel1, eschlussel and excl at their busy
    // values, so the comparison also proves the defaults file leaves them alone.
    BackupSet expected = busySet();
    expected.edIntervall = "täglich um 5:00";
    expected.mi = "00";
    expected.cbmail = expected.cbFTP = expected.CBPassive = expected.CBNoFTP = false;
    expected.EmailA = expected.esmtphost = expected.esmtpusername = expected.esmtppassw = "";
    expected.EBetreff = "Firma xx";
    expected.EFTPHost = expected.EFTPUsername = expected.EFTPpassw = expected.eVerzeichnis = "";
    expected.EProxy = expected.EproxyPort = "";
    expected.EBasis = "private/";
    expected.ZS = {};
    expected.MitSSL = true;
    expected.MitVZ = false;
    expected.VOpt = kVOptByCount;
    expected.ETage = "10";
    expected.EAnz = "20";
    EXPECT_EQ(s, expected);
    EXPECT_EQ(d.SetName, "");
    EXPECT_FALSE(d.MInternet);
    EXPECT_FALSE(d.Nachholen);
    EXPECT_EQ(d.WarnTage, 0);
    EXPECT_FALSE(d.ZlibKompatibel);
}

TEST(DefaultsFile, ReadsEveryKeyOfTheTable)
{
    TempDir dir;
    const std::string path = dir.file("tessaro.ini");
    // Names come in mixed case and flags come as both 1 and -1. The two texts with a non-ASCII
    // byte have no byte-order mark, so they are read as Windows-1252 and compared below as UTF-8.
    writeBytes(path,
               "[prog]\r\nMINTERNET=-1\r\nnachholen=1\r\nWarnTage=14\r\nzlibkompatibel=-1\r\n"
               "[MF]\r\n"
               "Mailsenden=1\r\nmaila=it@example.org\r\nsmtphost=mail.example.org\r\n"
               "smtpusername=it\r\nsmtppassw=pw\r\nbetreff=M\xFCller GmbH\r\n"
               "ftphost=ftp.example.org\r\nftpusername=fu\r\nftppassw=fp\r\nverzeichnis=pc1\r\n"
               "FTPBasis=/backup/\r\nproxy=px\r\nproxyport=8080\r\nPassiv=-1\r\nFTPSenden=-1\r\n"
               "FTPOhneVS=-1\r\nZuSichern=*C:\\Daten\r\nSetName=C:\\Sets\\B\xFCro.set\r\n"
               "MITSSL=0\r\nMITVZ=-1\r\n"
               "[VERS]\r\nArt=1\r\nTage=14\r\nVersionen=3\r\n"
               "[Zeitpunkt]\r\nart=2h\r\nmin=10\r\n");
    BackupSet s = busySet();
    ProgramDefaults d;
    ASSERT_TRUE(ReadTessaroIni(s, d, path));

    BackupSet expected = busySet();
    expected.cbmail = true;
    expected.EmailA = "it@example.org";
    expected.esmtphost = "mail.example.org";
    expected.esmtpusername = "it";
    expected.esmtppassw = "pw";
    expected.EBetreff = "Müller GmbH";
    expected.EFTPHost = "ftp.example.org";
    expected.EFTPUsername = "fu";
    expected.EFTPpassw = "fp";
    expected.eVerzeichnis = "pc1";
    expected.EBasis = "/backup/";
    expected.EProxy = "px";
    expected.EproxyPort = "8080";
    // Passiv, FTPSenden and FTPOhneVS map to CBPassive, cbFTP and CBNoFTP, and each is on because
    // its value is a non-zero integer.
    expected.CBPassive = expected.cbFTP = expected.CBNoFTP = true;
    expected.ZS = {"*C:\\Daten"};
    expected.MitSSL = false;
    expected.MitVZ = true;
    // Art=1 chooses kVOptByAge, Tage fills ETage, Versionen fills EAnz, and [Zeitpunkt] art and
    // min fill edIntervall and mi.
    expected.VOpt = kVOptByAge;
    expected.ETage = "14";
    expected.EAnz = "3";
    expected.edIntervall = "2h";
    expected.mi = "10";
    EXPECT_EQ(s, expected);
    EXPECT_EQ(d.SetName, "C:\\Sets\\Büro.set");
    EXPECT_TRUE(d.MInternet);
    EXPECT_TRUE(d.Nachholen);
    EXPECT_EQ(d.WarnTage, 14);
    EXPECT_TRUE(d.ZlibKompatibel);
}

TEST(DefaultsFile, ZuSichernAndArtEdgeValues)
{
    struct Case {
        const char* body;
        std::vector<std::string> ZS;
        int VOpt;
    };
    // An empty ZuSichern gives an empty list, not one empty entry. Blanks around an entry are cut,
    // but its leading mark stays. Art=9 and a non-integer Art both end at kVOptByCount, while a
    // negative Art gives kNoChoice.
    const Case cases[] = {
        {"[MF]\r\nZuSichern=\r\n[VERS]\r\nArt=9\r\n", {}, kVOptByCount},
        {"[MF]\r\nZuSichern= :D:\\Fotos \r\n[VERS]\r\nArt=-4\r\n", {":D:\\Fotos"}, kNoChoice},
        {"[VERS]\r\nArt=zwei\r\n", {}, kVOptByCount},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeBytes(dir.file("t.ini"), c.body);
        BackupSet s;
        s.ZS = {"alt"};
        ProgramDefaults d;
        ASSERT_TRUE(ReadTessaroIni(s, d, dir.file("t.ini")));
        EXPECT_EQ(s.ZS, c.ZS) << c.body;
        EXPECT_EQ(s.VOpt, c.VOpt) << c.body;
    }
}

// Start-up order: the defaults file first, then the set, which replaces all
// but the two switches that only the defaults file holds.
TEST(DefaultsFile, SetReadAfterwardsReplacesAllButTheTwoSwitches)
{
    TempDir dir;
    BackupSet written;
    written.MitSSL = false;  // a set written with "MITSSL=0"
    written.MitVZ = true;
    written.CBNoFTP = true;
    written.EAnz = "5";
    written.VOpt = kVOptUnlimited;
    written.ZS = {"C:\\Daten"};
    written.edZiel1 = written.EdZiel2 = dir.file("ziel");
    ASSERT_TRUE(Writeini(written, dir.file("s.set")));

    struct Case {
        const char* defaults;  // nullptr: no defaults file
        bool MitSSL;
        bool MitVZ;
    };
    // MitSSL stays on and MitVZ off both without a defaults file and with one lacking those keys.
    // Only explicit MITSSL and MITVZ keys survive the set read, while CBNoFTP comes from the set
    // even against FTPOhneVS=0.
    const Case cases[] = {
        {nullptr, true, false},
        {"[MF]\r\nFTPOhneVS=0\r\n", true, false},
        {"[MF]\r\nMITSSL=0\r\nMITVZ=-1\r\n", false, true},
    };
    for (const Case& c : cases) {
        // A separate name is used when there is no defaults file, so an earlier case's tessaro.ini
        // is never read.
        const std::string ini = dir.file(c.defaults ? "tessaro.ini" : "none.ini");
        if (c.defaults)
            writeBytes(ini, c.defaults);
        BackupSet s;
        ProgramDefaults d;
        (void)ReadTessaroIni(s, d, ini);
        // EAnz holds the table default 20 even after a NotFound read, and Readini must then
        // replace it with the set's 5.
        ASSERT_EQ(s.EAnz, "20");
        ASSERT_TRUE(Readini(s, dir.file("s.set")));
        EXPECT_EQ(s.MitSSL, c.MitSSL);
        EXPECT_EQ(s.MitVZ, c.MitVZ);
        EXPECT_TRUE(s.CBNoFTP);
        EXPECT_EQ(s.EAnz, "5");
        EXPECT_EQ(s.VOpt, kVOptUnlimited);
        EXPECT_EQ(s.ZS, written.ZS);
    }
}

}  // namespace
}  // namespace tessaro
