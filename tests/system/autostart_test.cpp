// TShortcutLink and the page "Autostart" on this host: desktop entries in a
// private XDG_CONFIG_HOME (HOME too points into the test's folder, so the
// user's real autostart folder is never touched).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "system/autostart.h"
#include "system/host.h"
#include "system/shortcut_link.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

// Copies the whole file through its stream buffer, so the bytes come back unchanged; a file that
// cannot be opened yields an empty string.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary mode keeps the text byte for byte, and opening for output truncates, so an existing file
// is replaced rather than appended to.
void writeFile(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The value of `key` in a desktop entry file, still escaped.
std::string entryValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 is a prefix test, so "Exec" matches "Exec=…" but not "ExecX=…".
        // The first matching line wins, and a key that is absent gives an empty string.
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

// Reads an Exec value back by freedesktop's desktop-entry rules, written
// here independently of the writer: first the string escapes (\s \n \t \r
// \\), then the quoting (double quotes; inside them a backslash escapes
// '"', '`', '$' and '\'; outside them no reserved character may stand),
// then the field codes ("%%" is "%"; any other code would be replaced by
// the launcher, so it must not occur).
std::vector<std::string> parseExec(const std::string& raw)
{
    // First pass, the string escapes: raw `a\sb` becomes "a b". A lone backslash at the very end
    // fails the bounds check and is kept as an ordinary character.
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char n = raw[++i];
            value += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
            // An unknown escape is reported, but its character is still appended so that parsing
            // can go on.
            if (std::string("sntr\\").find(n) == std::string::npos)
                ADD_FAILURE() << "unknown string escape \\" << n;
        } else {
            value += raw[i];
        }
    }
    // Second pass, the quoting. A quote marks a word as present even when it is empty, so `""`
    // yields one empty word, while runs of spaces yield none.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Only a plain space separates words. A tab or newline left outside quotes fails the
        // reserved-character check below.
        if (c == ' ') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"') {
            inWord = true;
            // The loop runs to the closing quote. A backslash is stepped over, and the character
            // after it is taken literally.
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\') {
                    ++i;
                    EXPECT_NE(std::string("\"`$\\").find(value[i]), std::string::npos)
                        << "backslash before " << value[i] << " in quotes";
                } else {
                    EXPECT_TRUE(value[i] != '`' && value[i] != '$') << "unescaped " << value[i] << " in quotes";
                }
                word += value[i];
            }
            // If i reached the end of the value, no closing quote was found.
            EXPECT_LT(i, value.size()) << "unterminated quote";
        } else {
            EXPECT_EQ(std::string("\t\n'\\><~|&;$*?#()`").find(c), std::string::npos)
                << "reserved character " << c << " outside quotes in " << value;
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    // Third pass, the field codes, word by word: "100%%" becomes "100%". A lone '%' is reported,
    // and the character after it is kept without the '%'.
    for (auto& w : words) {
        std::string out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%') {
                EXPECT_TRUE(i + 1 < w.size() && w[i + 1] == '%') << "field code in " << w;
                ++i;
            }
            out += w[i];
        }
        w = out;
    }
    return words;
}

// Each test gets its own folder under /tmp. HOME and XDG_CONFIG_HOME point into it, and
// XDG_DATA_HOME is unset so lookups fall back to HOME. The old values are saved here and put back
// in TearDown.
class Autostart : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/tessaro-autostart-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_root = templ;
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(v);
            // Keeping nullopt for a variable that was unset lets TearDown unset it again, rather
            // than leave it set to an empty string.
            m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "bin");
        // The program file itself is never created; entries only name it, and its folder supplies
        // the expected Path= value.
        m_program = (m_root / "bin" / "tessaro").string();
        // This folder is not created here, so any test that expects entries in it depends on
        // addSetToStartup making it.
        m_autostart = m_root / "config" / "autostart";
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(m_root);
    }

    // A program that writes its arguments, NUL-terminated, into `out`.
    std::string recorder(const fs::path& out)
    {
        // Writes a sh script that prints each argument followed by a NUL into `out`. NUL
        // separators keep arguments with spaces, quotes or newlines apart. Each call rewrites the
        // same script path, now aimed at the new output file.
        const fs::path p = m_root / "bin" / "record-args";
        writeFile(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out.string() + "'\n");
        // owner_all gives the mode 0700, so a launcher or startTaskPlanning can run the script.
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }

    static std::vector<std::string> recorded(const fs::path& out)
    {
        // Polls every 20 ms for up to 10 s. The file appears as soon as the shell opens the
        // redirection, which can be before printf has written everything, hence the extra 50 ms.
        // If the file never appears, the result is empty and the comparison fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer finishes its line
        std::vector<std::string> args;
        std::string all = readFile(out), cur;
        // Splits at each NUL. Text after the last NUL is dropped, which loses nothing here because
        // the recorder ends every argument with one.
        for (char c : all) {
            if (c == '\0') {
                args.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        return args;
    }

    fs::path m_root;
    fs::path m_autostart;
    std::string m_program;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    // A shared link object: addSetToStartup fills it in, and tests then read back its ShowCmd and
    // Arguments.
    TShortcutLink sl;
};

// A fresh link stores 0 but reads back as normal. Set values are stored as 3, 2 and 1. For the hot
// key only the first character counts, upper-cased: "xyz" stores 'X', "" stores 0 but reads as "
// ", and "ä" stores 0xC4, the code point of Ä.
TEST(ShortcutLinkProperties, ShowCmdAndHotKey)
{
    TShortcutLink fresh;
    EXPECT_EQ(fresh.storedShowCmd(), 0);  // written as is (hidden) unless set
    EXPECT_EQ(fresh.ShowCmd(), TShowCmd::scShowNormal);
    for (auto [cmd, stored] : {std::pair{TShowCmd::scShowMaximized, 3}, std::pair{TShowCmd::scShowMinimized, 2},
                               std::pair{TShowCmd::scShowNormal, 1}}) {
        TShortcutLink l;
        l.setShowCmd(cmd);
        EXPECT_EQ(l.storedShowCmd(), stored);
        EXPECT_EQ(l.ShowCmd(), cmd);
    }
    struct {
        const char* set;
        const char* read;
        int stored;
    } keys[] = {{"a", "A", 'A'}, {"", " ", 0}, {" ", " ", ' '}, {"xyz", "X", 'X'}, {"ä", "Ä", 0xC4}, {"7", "7", '7'}};
    for (const auto& k : keys) {
        TShortcutLink l;
        l.setHotKey(k.set);
        EXPECT_EQ(l.storedHotKey(), k.stored) << k.set;
        EXPECT_EQ(l.HotKey(), k.read) << k.set;
    }
}

// An absolute XDG_CONFIG_HOME is used as is. When it is unset or relative, HOME/.config is used
// instead. The desktop defaults to HOME/Desktop until user-dirs.dirs names another folder, with
// $HOME expanded.
TEST_F(Autostart, FoldersFollowXdg)
{
    EXPECT_EQ(sl.StartupFolder(), m_autostart.string());
    // This expects HOME/.local/share/applications because SetUp unset XDG_DATA_HOME.
    EXPECT_EQ(sl.ProgramsFolder(), (m_root / "home" / ".local/share/applications").string());
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(sl.StartupFolder(), (m_root / "home" / ".config/autostart").string());
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // ignored, as the XDG rules say
    EXPECT_EQ(sl.StartupFolder(), (m_root / "home" / ".config/autostart").string());
    EXPECT_EQ(sl.DesktopFolder(), (m_root / "home" / "Desktop").string());
    // writeFile creates no folders, so .config has to exist first.
    fs::create_directories(m_root / "home" / ".config");
    writeFile(m_root / "home" / ".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(sl.DesktopFolder(), (m_root / "home" / "Schreibtisch").string());
}

// The entry is named after the set file without its extension. Exec holds the program, the set and
// -m, and Path holds the program's folder with a trailing slash. The mkdtemp paths contain nothing
// that needs quoting, so Exec appears unquoted.
TEST_F(Autostart, Button7WritesTheEntryForTheSet)
{
    const std::string set = (m_root / "Sets" / "Buero.set").string();
    const auto written = addSetToStartup(sl, set, m_program);
    ASSERT_TRUE(written) << written.error().describe();
    EXPECT_EQ(*written, (m_autostart / "Buero.desktop").string());  // the folder was made
    EXPECT_EQ(readFile(*written), "[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n"
                                  "Name=Buero\n"
                                  "Comment=Datensicherung Buero.set\n"
                                  "Exec=" +
                                      m_program + " " + set +
                                      " -m\n"
                                      "Path=" +
                                      (m_root / "bin").string() +
                                      "/\n"
                                      "Icon=tessaro\n"
                                      "Terminal=false\n"
                                      "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(startupEntries(sl.StartupFolder()), std::vector<std::string>{"Buero.desktop"});
    // Writing the entry also leaves sl set to minimized, with the set as its quoted argument.
    EXPECT_EQ(sl.ShowCmd(), TShowCmd::scShowMinimized);
    EXPECT_EQ(sl.Arguments(), "\"" + set + "\"");

    // This runs only where desktop-file-validate is installed. Requiring empty output, not just
    // exit code 0, makes warnings fail the test as well.
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const std::string cmd = "/usr/bin/desktop-file-validate '" + *written + "' 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        EXPECT_EQ(::pclose(p), 0) << out;
        EXPECT_EQ(out, "");
    }
}

// "Buero.2024.set" loses only ".set". The second write, which names another program, must
// overwrite the same file: one entry remains, and its Exec names the new program.
TEST_F(Autostart, OnlyTheLastExtensionGoesAndASecondWriteReplaces)
{
    const std::string set = (m_root / "Buero.2024.set").string();
    ASSERT_TRUE(addSetToStartup(sl, set, m_program));
    // Again, from a program in another folder: one entry, the new content.
    const std::string other = (m_root / "opt" / "tessaro").string();
    ASSERT_TRUE(addSetToStartup(sl, set, other));
    EXPECT_EQ(startupEntries(sl.StartupFolder()), std::vector<std::string>{"Buero.2024.desktop"});
    const std::string text = readFile(m_autostart / "Buero.2024.desktop");
    EXPECT_EQ(parseExec(entryValue(text, "Exec")), (std::vector<std::string>{other, set, "-m"}));
    EXPECT_EQ(entryValue(text, "Name"), "Buero.2024");
    EXPECT_EQ(entryValue(text, "Comment"), "Datensicherung Buero.2024.set");
}

// Spaces, both kinds of quote, shell characters, a leading space, field codes and a trailing
// backslash. Each path must come back as a single argument after escaping and quoting.
const char* const kOddSetPaths[] = {
    "/home/anna/Meine Sets/Büro 2024.set",
    "/srv/\"zitiert\" und 'einfach'.set",
    "/srv/100% $HOME ${X} `id` \\x \\\\.set",
    "/srv/a;b&c|d*e?f#g(h)i<j>k~l=m.set",
    "/srv/ führendes Leerzeichen.set",
    "/srv/%f %u %%.set",
    "/srv/ends in backslash\\.set",
};

// Each entry is parsed back with parseExec, checked, and then removed.
TEST_F(Autostart, OddCharactersStartExactlyThatSet)
{
    for (const char* set : kOddSetPaths) {
        SCOPED_TRACE(set);
        const auto written = addSetToStartup(sl, set, m_program);
        ASSERT_TRUE(written) << written.error().describe();
        const std::string text = readFile(*written);
        EXPECT_EQ(parseExec(entryValue(text, "Exec")), (std::vector<std::string>{m_program, set, "-m"}));
        fs::remove(*written);
    }
}

// The same through GLib's own desktop-entry launcher, as a GNOME session
// starts autostart entries: the started program sees exactly the set.
TEST_F(Autostart, OddCharactersThroughGlibsLauncher)
{
    // Probes for the GObject bindings and skips the test when the import fails.
    if (std::system("/usr/bin/python3 -c 'import gi; gi.require_version(\"Gio\", \"2.0\"); "
                    "from gi.repository import Gio' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-gi missing";
    int n = 0;
    for (const char* set : kOddSetPaths) {
        SCOPED_TRACE(set);
        // Each case gets its own output file, so what it records cannot mix with an earlier case.
        const fs::path out = m_root / ("args" + std::to_string(n++));
        const std::string program = recorder(out);
        const auto written = addSetToStartup(sl, set, program);
        ASSERT_TRUE(written) << written.error().describe();
        // The entry's name goes through the environment, untouched by a shell.
        ::setenv("TESSARO_TEST_ENTRY", written->c_str(), 1);
        // Loads the written entry with Gio.DesktopAppInfo and launches it with no files. Python
        // exits 0 only if loading and launching both succeed. Launching does not wait for the
        // program, which is why recorded() polls.
        ASSERT_EQ(std::system("/usr/bin/python3 -c 'import os, sys, gi; gi.require_version(\"Gio\", \"2.0\"); "
                              "from gi.repository import Gio; "
                              "info = Gio.DesktopAppInfo.new_from_filename(os.environ[\"TESSARO_TEST_ENTRY\"]); "
                              "sys.exit(0 if info and info.launch([], None) else 1)'"),
                  0);
        // "$@" excludes the program name, so only the set and -m are expected.
        EXPECT_EQ(recorded(out), (std::vector<std::string>{set, "-m"}));
        fs::remove(*written);
    }
}

// The cases are an empty path, a newline, bytes that are not UTF-8, and a name that is empty once
// ".set" is stripped. Each must return an error with a message, and the folder must end up without
// entries.
TEST_F(Autostart, RefusedWithoutWritingAnything)
{
    struct {
        const char* name;
        std::string set;
    } cases[] = {
        {"no set opened", ""},
        {"line break in the path", "/srv/zwei\nZeilen.set"},
        {"not UTF-8", "/srv/\xFF\xFE.set"},
        {"no name left", "/srv/.set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = addSetToStartup(sl, c.set, m_program);
        ASSERT_FALSE(written);
        EXPECT_FALSE(written.error().message.empty());
    }
    EXPECT_TRUE(startupEntries(sl.StartupFolder()).empty());
}

// Only regular files are listed, in sorted order. Folders, names starting with a dot and names
// ending in ".tessaro-part" are left out.
TEST_F(Autostart, ListShowsTheFolderFilesOnly)
{
    fs::create_directories(m_autostart / "Ordner");
    for (const char* name : {"zeta.desktop", "Alpha.desktop", ".versteckt.desktop", "x.desktop.tessaro-part",
                             "notiz.txt"})
        writeFile(m_autostart / name, "");
    EXPECT_EQ(startupEntries(m_autostart.string()),
              (std::vector<std::string>{"Alpha.desktop", "notiz.txt", "zeta.desktop"}));
    // A missing folder lists as empty rather than failing.
    EXPECT_TRUE(startupEntries((m_root / "fehlt").string()).empty());
}

// No selection, or an empty name, succeeds and removes nothing. Only a plain name of a non-folder
// inside the folder is removed.
TEST_F(Autostart, Button8RemovesOnlyEntriesOfTheFolder)
{
    ASSERT_TRUE(addSetToStartup(sl, "/srv/Buero.set", m_program));
    ASSERT_TRUE(addSetToStartup(sl, "/srv/Haus.set", m_program));
    const std::string folder = sl.StartupFolder();

    EXPECT_TRUE(removeStartupEntry(folder, std::nullopt));  // no selection: nothing, no error
    EXPECT_TRUE(removeStartupEntry(folder, std::string()));
    EXPECT_EQ(startupEntries(folder).size(), 2u);

    ASSERT_TRUE(removeStartupEntry(folder, std::string("Buero.desktop")));
    EXPECT_EQ(startupEntries(folder), std::vector<std::string>{"Haus.desktop"});

    // Names that lead out of the folder, a folder inside it, a name not there.
    writeFile(m_root / "config" / "fremd.desktop", "x");
    fs::create_directories(m_autostart / "Ordner");
    // Each of these must fail: a relative escape, a subfolder, the dot names, a name that is not
    // there, and an absolute path.
    for (const char* bad : {"../fremd.desktop", "Ordner", "..", ".", "fehlt.desktop", "/etc/passwd"}) {
        SCOPED_TRACE(bad);
        const Status s = removeStartupEntry(folder, std::string(bad));
        EXPECT_FALSE(s);
    }
    EXPECT_TRUE(fs::exists(m_root / "config" / "fremd.desktop"));
    EXPECT_TRUE(fs::is_directory(m_autostart / "Ordner"));

    // A link inside pointing outside: the link goes, its target stays.
    fs::create_symlink(m_root / "config" / "fremd.desktop", m_autostart / "link.desktop");
    ASSERT_TRUE(removeStartupEntry(folder, std::string("link.desktop")));
    EXPECT_FALSE(fs::is_symlink(m_autostart / "link.desktop"));
    EXPECT_TRUE(fs::exists(m_root / "config" / "fremd.desktop"));
}

// The planner is looked up as "tessaroplan" in the program's own folder, and gets the set and
// --enable. parameters holds only the quoted set.
TEST_F(Autostart, Button6StartsTessaroplanWithTheSet)
{
    const std::string set = "/srv/Meine Sets/\"Büro\" $1.set";
    const TaskPlanningStart start = taskPlanningStart(m_program, set);
    EXPECT_EQ(start.program, (m_root / "bin" / "tessaroplan").string());
    EXPECT_EQ(start.arguments, (std::vector<std::string>{set, "--enable"}));
    EXPECT_EQ(start.parameters, "\"" + set + "\"");

    // The planner does not exist yet, so the call reports the file as not found.
    EXPECT_EQ(startTaskPlanning(start), kShellFileNotFound);  // not installed there yet
    const fs::path out = m_root / "plan-args";
    // recorder() returns the script's path, and rename moves the script to where the planner is
    // expected.
    fs::rename(recorder(out), start.program);
    EXPECT_EQ(startTaskPlanning(start), kShellOk);
    EXPECT_EQ(recorded(out), start.arguments);
}

}  // namespace
