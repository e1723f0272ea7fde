// The settings password: the stored form, checking a typed password, the
// values that are refused, the defaults file, and tessarocli password-hash.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup_window/edit_lock.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

using State = SettingsEditPassword::State;

class TempDir {
public:
    TempDir()
    {
        // mkdtemp rewrites the six trailing X characters in place, so the template has to be a
        // writable copy; the same buffer then names the created directory.
        std::string t = (fs::temp_directory_path() / "tessaro-editlock-XXXXXX").string();
        m_path = ::mkdtemp(t.data());
    }
    // Deletes the directory together with every file a test wrote into it.
    ~TempDir() { fs::remove_all(m_path); }
    std::string file(const std::string& name) const { return (fs::path(m_path) / name).string(); }

private:
    std::string m_path;
};

// Runs `command` with `input` on standard input; the output and exit code.
std::pair<std::string, int> run(const std::string& command, const std::string& input, const TempDir& dir)
{
    // The input goes through a file and a shell redirect because popen opens only one direction,
    // here reading the command's output.
    const std::string in = dir.file("in.txt");
    std::ofstream(in, std::ios::binary) << input;
    // Standard error is discarded so that `out` holds only what the command prints on standard
    // output.
    FILE* p = ::popen((command + " < '" + in + "' 2>/dev/null").c_str(), "r");
    std::string out;
    char buf[256];
    // fgets reads at most 255 characters per call, so a longer line arrives in pieces that are
    // appended in order.
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    const int status = ::pclose(p);
    // pclose gives a wait status, not the exit code; WEXITSTATUS extracts it, so a command ending
    // with exit(2) yields 2.
    return {out, WEXITSTATUS(status)};
}

}  // namespace

TEST(EditLock, HashChecksOnlyItsPassword)
{
    // 1000 iterations keeps the test quick; the default count is checked separately below.
    const auto stored = hashSettingsEditPassword("Geheim ä€", 1000);
    ASSERT_TRUE(stored) << stored.error().describe();
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(stored->rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(settingsEditPasswordFrom(*stored).state, State::Set);
    EXPECT_TRUE(checkSettingsEditPassword("Geheim ä€", *stored));
    // Each wrong text differs from the right one in a single way: letter case, a missing last
    // character, empty, the dialog's initial text, or a trailing blank.
    for (const char* wrong : {"geheim ä€", "Geheim ä", "", "***", "Geheim ä€ "})
        EXPECT_FALSE(checkSettingsEditPassword(wrong, *stored)) << wrong;
    // A fresh salt every time: the same password gives another text.
    EXPECT_NE(*hashSettingsEditPassword("Geheim ä€", 1000), *stored);
    // The first 21 characters are the 14 of "pbkdf2-sha256$" plus the 7 of "600000$", the count
    // used when none is given.
    EXPECT_EQ(hashSettingsEditPassword("x")->substr(0, 21), "pbkdf2-sha256$600000$");
}

// A value made elsewhere (Python's hashlib.pbkdf2_hmac('sha256',
// b'geheim', b's' * 16, 1000)): the stored form is plain PBKDF2, so an
// administrator may make it with any tool.
TEST(EditLock, KnownValueChecks)
{
    const std::string stored =
        "pbkdf2-sha256$1000$73737373737373737373737373737373$"
        "c7e8cf08cccb7c743519095aaef744724aed98f499072c011d84295ec26acaa4";
    EXPECT_EQ(settingsEditPasswordFrom(stored).state, State::Set);
    EXPECT_TRUE(checkSettingsEditPassword("geheim", stored));
    EXPECT_FALSE(checkSettingsEditPassword("geheim2", stored));
}

TEST(EditLock, ValuesThatAreNoHashLockEverything)
{
    // 32 and 64 hex digits are the field lengths of a 16-byte salt and a 32-byte hash; 'a' and 'b'
    // are valid hex digits.
    const std::string salt(32, 'a'), hash(64, 'b');
    struct Case {
        std::string value;
        State state;
    };
    // Each refused value breaks one rule: an extra field, another algorithm, a zero, a leading
    // zero, a negative or an oversized count, a short salt, a non-hex digit at the right length,
    // an over-long hash, or a missing field.
    const Case cases[] = {
        {"", State::None},
        {"geheim", State::Invalid},  // a password in the clear is not accepted
        {"pbkdf2-sha256$1000$" + salt + "$" + hash, State::Set},
        {"pbkdf2-sha256$1000$" + salt + "$" + hash + "$", State::Invalid},
        {"pbkdf2-sha1$1000$" + salt + "$" + hash, State::Invalid},
        {"pbkdf2-sha256$0$" + salt + "$" + hash, State::Invalid},
        {"pbkdf2-sha256$01000$" + salt + "$" + hash, State::Invalid},
        {"pbkdf2-sha256$-5$" + salt + "$" + hash, State::Invalid},
        {"pbkdf2-sha256$10000001$" + salt + "$" + hash, State::Invalid},
        {"pbkdf2-sha256$99999999999999$" + salt + "$" + hash, State::Invalid},
        {"pbkdf2-sha256$1000$" + salt.substr(2) + "$" + hash, State::Invalid},
        {"pbkdf2-sha256$1000$" + salt + "$" + hash.substr(1) + "x", State::Invalid},
        {"pbkdf2-sha256$1000$" + salt + "$" + hash + "00", State::Invalid},
        {"pbkdf2-sha256$1000$" + salt, State::Invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsEditPasswordFrom(c.value).state, c.state) << c.value;
        if (c.state == State::Invalid) {
            EXPECT_FALSE(checkSettingsEditPassword("geheim", c.value)) << c.value;
        }
    }
}

TEST(EditLock, ReadFromTheDefaultsFile)
{
    TempDir dir;
    // A file that does not exist counts as no password, not as an error.
    EXPECT_EQ(ReadSettingsEditPassword(dir.file("fehlt.ini")).state, State::None);
    const std::string stored = *hashSettingsEditPassword("pw", 1000);
    std::ofstream(dir.file("tessaro.ini"), std::ios::binary)
        << "[MF]\r\nEditPasswortHash=nicht hier\r\n[prog]\r\neditpassworthash = " << stored << " \r\n";
    const auto p = ReadSettingsEditPassword(dir.file("tessaro.ini"));
    EXPECT_EQ(p.state, State::Set);
    EXPECT_EQ(p.stored, stored);
    std::ofstream(dir.file("leer.ini"), std::ios::binary) << "[PROG]\r\nEditPasswortHash=\r\n";
    EXPECT_EQ(ReadSettingsEditPassword(dir.file("leer.ini")).state, State::None);
}

TEST(EditLock, TessarocliMakesTheLine)
{
    TempDir dir;
    const auto [out, rc] = run(TESSAROCLI_PROGRAM " password-hash", "Büro 2026\n", dir);
    ASSERT_EQ(rc, 0);
    const std::string prefix = "EditPasswortHash=";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    // Drops the prefix and the single newline that ends the printed line.
    const std::string stored = out.substr(prefix.size(), out.size() - prefix.size() - 1);
    EXPECT_TRUE(checkSettingsEditPassword("Büro 2026", stored));

    // The line goes into the defaults file as it is.
    std::ofstream(dir.file("tessaro.ini"), std::ios::binary) << "[PROG]\r\n" << out;
    EXPECT_EQ(ReadSettingsEditPassword(dir.file("tessaro.ini")).stored, stored);

    EXPECT_EQ(run(TESSAROCLI_PROGRAM " password-hash", "\n", dir).second, 1);  // empty: refused
    EXPECT_EQ(run(TESSAROCLI_PROGRAM " password-hash", "", dir).second, 1);
    // A password given as an argument exits with 2, distinct from the 1 of an empty input.
    EXPECT_EQ(run(TESSAROCLI_PROGRAM " password-hash geheim", "", dir).second, 2);  // never an argument
}
