#include "sets/restore_set.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace tessaro {
namespace {

using test::TempDir;
using test::writeBytes;

TEST(RestoreSet, ReadsStoreKeyAndFtpSettingsAndSwitchesFromDefaults)
{
    TempDir dir;
    writeBytes(dir.file("tessaro.ini"), "[MF]\r\nMITVZ=-1\r\nMITSSL=x\r\n");
    RestoreSetSettings r;
    ASSERT_TRUE(Readini(r, test::fixturePath("golden.set"), dir.file("tessaro.ini")));

    RestoreSetSettings expected;
    expected.edZiel = "D:\\Sicherung Öl";
    expected.CBPassive = true;
    expected.EFTPHost = "ftp.example.org";
    expected.EFTPUsername = "ftpuser";
    expected.EFTPPort = "2121";
    expected.EFTPpassw = "pässwort";
    expected.eVerzeichnis = "Büro";
    expected.EBasis = "private/";
    expected.eschlussel = "Schlüssel42";
    expected.MitSSL = true;  // "x" is no integer: default on
    expected.MitVZ = true;
    expected.ftpPageShown = true;
    // The backup list with its marks: its "*:" entries tell which store
    // files hold compressed bodies.
    expected.ZS = {"C:\\Daten\\Übersicht", "*D:\\Fotos", ":C:\\Dokumente\\Brief.doc"};
    EXPECT_EQ(r, expected);
}

TEST(RestoreSet, MissingFilesGiveDefaultsAndNoFolderIsCreated)
{
    TempDir dir;
    test::ScopedCurrentDir cwd(dir.path());
#ifdef _WIN32
    const std::string defaultTarget = "c:\\Backups";  // absolute there
#else
    const std::string defaultTarget = dir.file("c:\\Backups");  // a name like any other
#endif
    const bool hadDefaultTarget = std::filesystem::exists(test::fsPath(defaultTarget));
    RestoreSetSettings r;
    r.eschlussel = "alt";
    r.MitSSL = false;
    r.ftpPageShown = true;
    const Status st = Readini(r, dir.file("none.set"), dir.file("none.ini"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, ErrorCode::NotFound);
    EXPECT_EQ(r, RestoreSetSettings());
    EXPECT_EQ(r.edZiel, "c:\\Backups");

    // A set whose target does not exist: the restore program only shows it.
    writeBytes(dir.file("s.set"), "[Ziel]\r\nZiel=" + dir.file("store") + "\r\nZiel2=" + dir.file("other") + "\r\n");
    ASSERT_TRUE(Readini(r, dir.file("s.set"), dir.file("none.ini")));
    EXPECT_EQ(r.edZiel, dir.file("store"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("store")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("other")));
    EXPECT_EQ(std::filesystem::exists(test::fsPath(defaultTarget)), hadDefaultTarget);
}

// The restore program refuses a file that is no set, like the backup
// program, instead of restoring with defaults (no key).
TEST(RestoreSet, FileThatIsNoSetIsRefused)
{
    TempDir dir;
    writeBytes(dir.file("notes.txt"), "Einkaufsliste\r\nBrot\r\n");
    RestoreSetSettings r;
    r.eschlussel = "alt";
    const Status st = Readini(r, dir.file("notes.txt"), dir.file("none.ini"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, ErrorCode::Invalid);
    EXPECT_NE(st.error().message.find("kein Sicherungsset"), std::string::npos);
}

TEST(RestoreSet, StartUpReadsOnlyTheSetName)
{
    TempDir dir;
    writeBytes(dir.file("tessaro.ini"), "[mf]\r\nsetname = C:\\Sets\\B\xFCro.set \r\n");
    EXPECT_EQ(ReadDefaultSetName(dir.file("tessaro.ini")), "C:\\Sets\\Büro.set");
    EXPECT_EQ(ReadDefaultSetName(dir.file("none.ini")), "");
}

}  // namespace
}  // namespace tessaro
