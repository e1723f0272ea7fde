// tessarocli backup with the FTP copy switched on, end to end: the store is
// mirrored to a real FTPS server on loopback (pyftpdlib, the tests' own CA)
// in active and in passive mode, pruned there, and a failed upload shows in
// the exit code.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>

#include "../ftp/ftp_test_support.h"
#include "sets/set_file.h"

namespace tessaro {
namespace {

using namespace ftp_test;

const char* const kPassword = "Sehr$geheim1";

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class TessaroCliFtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = tmp.path();
        fs::create_directories(root / "ftp" / "private");
        writeText(root / "src" / "brief.txt", "Sehr geehrte Damen und Herren");
        writeText(root / "src" / "Ordner mit Blank" / "tabelle.csv", "a;b;c");
        // FTP needs the program-wide internet switch.
        writeText(root / "tessaro.ini", "[PROG]\r\nMInternet=-1\r\n");
    }

    std::string writeSet(bool passive, int port, const std::function<void(BackupSet&)>& change = {})
    {
        BackupSet s;
        s.edZiel1 = (root / "store").string();
        s.EdZiel2.clear();
        s.ZS = {(root / "src").string()};
        s.cbFTP = true;
        s.EFTPHost = "localhost";
        s.EFTPPort = std::to_string(port);
        s.EFTPUsername = "tester";
        s.EFTPpassw = kPassword;
        s.EBasis = "private/";
        s.eVerzeichnis = "DS";
        s.CBPassive = passive;
        s.CBNoFTP = false;
        s.VOpt = kVOptByCount;
        s.EAnz = "2";
        if (change)
            change(s);
        const std::string file = (root / "job.set").string();
        EXPECT_TRUE(Writeini(s, file));
        return file;
    }

    // `env` adds variables ("NAME='value' "), `cwd` is the folder it starts in.
    CliRun cli(const std::string& set, const std::string& env = {}, const fs::path& cwd = {})
    {
        const std::string cd = cwd.empty() ? std::string() : "cd '" + cwd.string() + "' && ";
        const std::string cmd = cd + env + "TZ=Europe/Berlin TESSARO_INI='" + (root / "tessaro.ini").string()
                                + "' TESSARO_CA_FILE='" + TestPki::get().ca.string() + "' '" TESSAROCLI_PROGRAM
                                "' backup '" + set + "' 2>'" + (root / "stderr.txt").string() + "'";
        CliRun r;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        std::size_t n;
        while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int status = p ? ::pclose(p) : -1;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = readText(root / "stderr.txt");
        return r;
    }

    TempFolder tmp;
    fs::path root;
};

class TessaroCliFtpModeTest : public TessaroCliFtpTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Modes, TessaroCliFtpModeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "passive" : "active"; });

TEST_P(TessaroCliFtpModeTest, BackupMirrorsTheStoreAndPrunesThere)
{
    FtpServer server({root / "ftp", true, {}, {}, "tester", kPassword, {}});
    const std::string set = writeSet(GetParam(), server.port());
    const fs::path remote = root / "ftp" / "private" / "DS" / ("$" + root.string()) / "src";

    const CliRun first = cli(set);
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("******************FTP************************\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("*******************FTP-Purge***********************\n"), std::string::npos);
    EXPECT_NE(first.out.find((root / "store").string() + "/$" + root.string() + "/src/brief.txt.00001.bkz put\n"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(first.out.find("F E H L E R"), std::string::npos) << first.out;
    EXPECT_EQ(readText(remote / "brief.txt.00001.bkz"),
              readText(root / "store" / ("$" + root.string()) / "src" / "brief.txt.00001.bkz"));
    EXPECT_TRUE(fs::exists(remote / "Ordner¯mit¯Blank" / "tabelle.csv.00001.bkz"));
    // The run's lock file in the store root is no store file.
    EXPECT_FALSE(fs::exists(root / "ftp" / "private" / "DS" / ".tessaro-lock"));
    EXPECT_EQ(server.received("USER tester"), true);
    EXPECT_EQ((first.out + first.err).find(kPassword), std::string::npos);

    // Two more versions of one file: the second run sends only them, the
    // remote purge (by count, 2) keeps the first and the newest.
    for (const char* text : {"zweite Fassung", "dritte Fassung"}) {
        writeText(root / "src" / "brief.txt", text);
        setAge(root / "src" / "brief.txt", -120 * (text[0] == 'z' ? 1 : 2));
        const CliRun r = cli(set);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    EXPECT_TRUE(fs::exists(remote / "brief.txt.00001.bkz"));
    EXPECT_FALSE(fs::exists(remote / "brief.txt.00002.bkz"));
    EXPECT_EQ(readText(remote / "brief.txt.00003.bkz"), readText(root / "store" / ("$" + root.string()) / "src"
                                                                  / "brief.txt.00003.bkz"));
}

TEST_F(TessaroCliFtpTest, AnUploadThatFailsEndsWithErrors)
{
    // A server whose certificate nobody trusts: the upload fails, the local
    // backup is fine, and the exit code says that not everything went.
    const FtpServer server({root / "ftp", true, TestPki::get().selfSignedCert, TestPki::get().selfSignedKey, "tester",
                            kPassword, {}});
    const CliRun r = cli(writeSet(true, server.port()));
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("F E H L E R bei  FTP-Übertragung\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("FTP: Übertragung fehlgeschlagen"), std::string::npos) << r.err;
    EXPECT_FALSE(server.received("USER"));
    EXPECT_EQ((r.out + r.err).find(kPassword), std::string::npos);
}

// The default target "c:\Backups" names no folder of this host: nothing is
// saved, and the FTP step does not send what lies below a folder of that
// name in the current folder either.
TEST_F(TessaroCliFtpTest, NoUsableTargetMeansNoUpload)
{
    const FtpServer server({root / "ftp", true, {}, {}, "tester", kPassword, {}});
    const std::string set = writeSet(true, server.port(), [](BackupSet& s) { s.edZiel1 = "c:\\Backups"; });
    const fs::path cwd = root / "cwd";
    writeText(cwd / "c:\\Backups" / "fremd.txt", "gehört nicht zur Sicherung");
    const CliRun r = cli(set, {}, cwd);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("FTP-Übertragung übersprungen: kein Ziellaufwerk\n"), std::string::npos) << r.out;
    EXPECT_FALSE(server.received("STOR"));
    EXPECT_FALSE(fs::exists(root / "ftp" / "private" / "DS"));
}

// Without a private temporary folder the directory service is not asked
// (its list would have to be fetched into another folder); the upload goes
// on without it.
TEST_F(TessaroCliFtpTest, WithoutATemporaryFolderTheDirectoryServiceIsLeftAlone)
{
    const FtpServer server({root / "ftp", true, {}, {}, "tester", kPassword, {}});
    const FakeService dirService({FakeService::line("fertig")});
    // The switch for the directory service lives in the defaults file.
    writeText(root / "tessaro.ini", "[PROG]\r\nMInternet=-1\r\n[MF]\r\nMITVZ=-1\r\n");
    const std::string set = writeSet(true, server.port());
    writeAktdir(root / "ftp" / "private" / "DS", "DS");
    writeText(root / "kein-ordner", "TMPDIR names a file");
    const fs::path cwd = root / "cwd";
    fs::create_directories(cwd);
    const CliRun r = cli(set,
                         "TMPDIR='" + (root / "kein-ordner").string() + "' TESSARO_DIRSERVICE_PORT="
                             + std::to_string(dirService.port()) + " ",
                         cwd);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Verzeichnisdienst nicht genutzt: kein temporärer Ordner\n"), std::string::npos) << r.out;
    EXPECT_EQ(dirService.connections(), 0);
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_TRUE(fs::exists(root / "ftp" / "private" / "DS" / ("$" + root.string()) / "src" / "brief.txt.00001.bkz"))
        << r.out;
}

}  // namespace
}  // namespace tessaro
