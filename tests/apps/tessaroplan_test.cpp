// tessaroplan as a user meets it: the unit files it writes for each kind of
// schedule (golden texts), checked by systemd-analyze where it is there,
// removal, and the systemctl calls it makes when asked. It runs with HOME,
// XDG_CONFIG_HOME and the defaults file in the test's folder and with a PATH
// that holds only a recording stand-in for systemctl, so no test can reach
// the real systemd.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/task_plan.h"
#include "sets/set_file.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

// Reads the whole file in binary so CR and every byte survive; a missing file fails the stream and
// gives an empty string.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// exitCode stays -1 when popen fails or the program did not end with a normal exit.
struct PlanRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads an ExecStart= value back by systemd's rules, written here apart from
// the writer: words split at blanks, double-quoted words with C escapes
// (\\ \" \xNN), then "%%" -> "%" (any other specifier must not occur) and
// "$$" -> "$" (any other variable must not occur).
std::vector<std::string> parseExecStart(const std::string& value)
{
    // Words come out in order; for example `"a b" c` gives "a b" and "c", and a run of blanks
    // between words is skipped.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == ' ') {
            ++i;
            continue;
        }
        std::string w;
        if (value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\') {
                    const char n = value[++i];
                    if (n == 'x') {
                        w += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                        i += 2;
                    } else {
                        EXPECT_TRUE(n == '\\' || n == '"') << "escape \\" << n;
                        w += n;
                    }
                } else {
                    w += value[i];
                }
            }
            // Running off the end without a closing quote fails the test; the ++i then steps over
            // the closing quote.
            EXPECT_LT(i, value.size()) << "unbalanced quote in " << value;
            ++i;
        } else {
            for (; i < value.size() && value[i] != ' '; ++i)
                w += value[i];
        }
        std::string out;
        // Each % or $ must come doubled and the pair collapses to one, so "100%%" gives "100%"; a
        // lone "%n" or "$HOME" fails the test, which is how the odd set names show the writer
        // doubled them.
        for (std::size_t k = 0; k < w.size(); ++k) {
            if (w[k] == '%' || w[k] == '$') {
                EXPECT_TRUE(k + 1 < w.size() && w[k + 1] == w[k]) << "expansion in " << w;
                ++k;
            }
            out += w[k];
        }
        words.push_back(out);
    }
    return words;
}

// Returns the text after "key=" on the first line that starts with it, or an empty string if no
// line does; lines split at "\n" only, as the unit files are written.
std::string lineValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

class TessaroPlan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so tmpl then holds the path of the folder it made.
        char tmpl[] = "/tmp/tessaroplan-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directories(dir / "fakebin");
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "home");
        // The backup program the units run, and the systemctl stand-in.
        tessaro = (dir / "bin" / "tessaro").string();
        std::ofstream(tessaro) << "#!/bin/sh\n";
        std::ofstream(dir / "fakebin" / "systemctl")
            << "#!/bin/sh\necho \"$*\" >> '" << (dir / "systemctl.log").string() << "'\n";
        // Both scripts must be executable by the owner for anything to start them.
        fs::permissions(tessaro, fs::perms::owner_all);
        fs::permissions(dir / "fakebin" / "systemctl", fs::perms::owner_all);
        // This is where tessaroplan's unit files land, because plan() sets XDG_CONFIG_HOME to
        // dir/config.
        units = dir / "config" / "systemd" / "user";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string writeSet(const std::string& name, const std::string& schedule, const std::string& offset)
    {
        BackupSet s;
        s.edZiel1 = (dir / "store").string();
        s.EdZiel2.clear();
        s.edIntervall = schedule;
        s.mi = offset;
        // Set names may hold subfolders ("Meine Sets/..."), so the parent folders are made first.
        const fs::path file = dir / "Sets" / name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(Writeini(s, file.string()));
        return file.string();
    }

    // Runs tessaroplan with `args`, each passed through the environment so
    // that no shell quoting is involved.
    PlanRun plan(const std::vector<std::string>& args)
    {
        std::string cmd = "cd '" + dir.string() + "' && HOME='" + (dir / "home").string() + "' XDG_CONFIG_HOME='" +
                          (dir / "config").string() + "' TESSARO_INI='" + (dir / "tessaro.ini").string() +
                          "' PATH='" + (dir / "fakebin").string() + "' '" TESSAROPLAN_PROGRAM "'";
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string var = "TESSAROPLAN_ARG" + std::to_string(i);
            ::setenv(var.c_str(), args[i].c_str(), 1);
            cmd += " \"$" + var + "\"";
        }
        // Standard error goes to a file, so the pipe carries standard output only.
        cmd += " 2>'" + (dir / "stderr.txt").string() + "'";
        PlanRun r;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p)
            return r;
        char buf[4096];
        std::size_t n;
        // Reading to the end before pclose keeps the program from stalling on a full pipe.
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int status = ::pclose(p);
        // A program killed by a signal leaves exitCode at -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = readAll(dir / "stderr.txt");
        return r;
    }

    std::vector<std::string> unitFiles() const
    {
        std::vector<std::string> names;
        // A missing unit folder counts as no files; sorting keeps the comparisons independent of
        // directory order.
        if (fs::exists(units))
            for (const auto& e : fs::directory_iterator(units))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // systemd's own check of the two files, where systemd-analyze exists.
    void verify(const std::string& name)
    {
        // Without systemd-analyze the check is skipped, so the tests still pass on hosts that lack
        // it.
        if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
            return;
        fs::create_directories(dir / "runtime");
        ::setenv("TESSAROPLAN_TIMER", (units / (name + ".timer")).c_str(), 1);
        ::setenv("TESSAROPLAN_SERVICE", (units / (name + ".service")).c_str(), 1);
        // The unit paths again go through the environment so odd set names need no shell quoting;
        // XDG_RUNTIME_DIR points at a fresh folder for the --user check.
        const std::string cmd = "XDG_RUNTIME_DIR='" + (dir / "runtime").string() +
                                "' /usr/bin/systemd-analyze verify --user \"$TESSAROPLAN_TIMER\" "
                                "\"$TESSAROPLAN_SERVICE\" >'" +
                                (dir / "verify.txt").string() + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << readAll(dir / "verify.txt");
        // Both an exit status of 0 and empty output are required, so a warning also fails the
        // test.
        EXPECT_EQ(readAll(dir / "verify.txt"), "");
    }

    fs::path dir;
    fs::path units;
    std::string tessaro;
};

TEST_F(TessaroPlan, UnitFilesForEachScheduleKind)
{
    struct Case {
        const char* schedule;
        const char* offset;
        const char* onCalendar;
    } cases[] = {
        {"täglich um 7:00", "30", "*-*-* 07:30:00"},
        {"täglich um 07:45", "0", "*-*-* 07:00:00"},  // the minutes of the text do not count
        {"stündlich", "5", "*-*-* *:05:00"},
        {"15min", "20", "*-*-* *:00,15,30,45:00"},  // no offset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schedule);
        const std::string set = writeSet("Buero.set", c.schedule, c.offset);
        const PlanRun r = plan({set, "--tessaro", tessaro});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string name = "tessaro-" + systemdEscapePath(set);
        EXPECT_EQ(unitFiles(), (std::vector<std::string>{name + ".service", name + ".timer"}));
        // The offset shows with two digits in the Description: "5" becomes "05", while "30" and
        // "20" stay as they are.
        EXPECT_EQ(readAll(units / (name + ".timer")),
                  std::string("[Unit]\n"
                              "Description=tessaro: Zeitplan der Datensicherung Buero.set (") +
                      c.schedule + ", Zeitversatz " + (std::string(c.offset).size() < 2 ? "0" : "") + c.offset +
                      ")\n"
                      "\n"
                      "[Timer]\n"
                      "OnCalendar=" +
                      c.onCalendar +
                      "\n"
                      "Persistent=true\n"
                      "\n"
                      "[Install]\n"
                      "WantedBy=timers.target\n");
        EXPECT_EQ(readAll(units / (name + ".service")), "[Unit]\n"
                                                        "Description=tessaro: Datensicherung Buero.set\n"
                                                        "\n"
                                                        "[Service]\n"
                                                        "Type=oneshot\n"
                                                        "ExecStart=\"" +
                                                            tessaro + "\" \"" + set + "\" -i\n");
        EXPECT_FALSE(fs::exists(dir / "systemctl.log"));  // not asked to switch it on
        // Without --enable the program only prints the systemctl command for the user to type.
        EXPECT_NE(r.out.find("systemctl --user enable --now"), std::string::npos) << r.out;
        verify(name);
    }
}

TEST_F(TessaroPlan, OddSetPathsAreQuotedBySystemdRules)
{
    // The names hold blanks, quotes, %, $, a backslash, ; and &, all of which must come back from
    // parseExecStart exactly as written.
    for (const char* setName : {"Meine Sets/\"Büro\" 100% $HOME ${X}.set", "a\\b 'c' %n;d&e.set"}) {
        SCOPED_TRACE(setName);
        const std::string set = writeSet(setName, "täglich um 18:00", "15");
        ASSERT_EQ(plan({set, "--tessaro", tessaro}).exitCode, 0);
        const std::string name = taskUnitName(set);
        EXPECT_EQ(name, "tessaro-" + systemdEscapePath(set));
        const std::string service = readAll(units / (name + ".service"));
        EXPECT_EQ(parseExecStart(lineValue(service, "ExecStart")), (std::vector<std::string>{tessaro, set, "-i"}));
        verify(name);
        // Clearing the unit folder keeps each case's files and check apart from the last one.
        fs::remove_all(units);
    }
}

TEST(TaskPlanNames, SystemdEscapeAndLongPaths)
{
    // Leading and doubled slashes drop and each inner "/" becomes "-"; "-" is escaped wherever it
    // stands, "." only at the very start, and non-ASCII bytes as \xNN each.
    EXPECT_EQ(systemdEscapePath("/home/anna/Buero.set"), "home-anna-Buero.set");
    EXPECT_EQ(systemdEscapePath("//srv//a b/-x/.y/"), "srv-a\\x20b-\\x2dx-.y");
    EXPECT_EQ(systemdEscapePath("/.versteckt/Ü"), "\\x2eversteckt-\\xc3\\x9c");
    EXPECT_EQ(systemdEscapePath("/"), "-");
    // A 300-character path still gives a name of a fixed 24 characters, the same on every call and
    // different for a different path.
    const std::string longPath = "/" + std::string(300, 'a') + ".set";
    const std::string name = taskUnitName(longPath);
    EXPECT_EQ(name.size(), 8u + 16u);
    EXPECT_EQ(name, taskUnitName(longPath));  // the same set always gets the same name
    EXPECT_NE(name, taskUnitName(longPath + "x"));
}

TEST_F(TessaroPlan, UnplannableSchedulesAndBadArguments)
{
    struct Case {
        const char* schedule;
        const char* offset;
    } cases[] = {{"1h", "00"}, {"", "00"}, {"stündlich", "x5"}, {"täglich um xx:00", "00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schedule);
        const PlanRun r = plan({writeSet("Buero.set", c.schedule, c.offset), "--tessaro", tessaro});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Zeitplan"), std::string::npos) << r.err;
        EXPECT_TRUE(unitFiles().empty());
    }
    // A missing set gives exit code 1; no arguments, --remove with --enable, --disable alone and
    // an unknown option are usage errors with code 2.
    EXPECT_EQ(plan({(dir / "fehlt.set").string()}).exitCode, 1);
    EXPECT_EQ(plan({}).exitCode, 2);
    EXPECT_EQ(plan({"--remove", "--enable", "x.set"}).exitCode, 2);
    EXPECT_EQ(plan({"--disable", "x.set"}).exitCode, 2);
    EXPECT_EQ(plan({"--bogus", "x.set"}).exitCode, 2);
    EXPECT_TRUE(unitFiles().empty());
}

TEST_F(TessaroPlan, EnableAndRemoveThroughSystemctl)
{
    const std::string set = writeSet("Buero.set", "täglich um 5:00", "00");
    const std::string name = taskUnitName(set);
    // Relative to the current folder, as a user types it.
    ASSERT_EQ(plan({"Sets/Buero.set", "--enable", "--tessaro", tessaro}).exitCode, 0);
    // On enable, daemon-reload comes before enable; on removal below, disable comes first and the
    // reload after.
    EXPECT_EQ(readAll(dir / "systemctl.log"), "--user daemon-reload\n--user enable --now " + name + ".timer\n");
    // The set was given relative to dir, yet ExecStart holds the absolute path, so the program
    // resolved it against the current folder.
    EXPECT_EQ(lineValue(readAll(units / (name + ".service")), "ExecStart"),
              "\"" + tessaro + "\" \"" + set + "\" -i");

    // The link an enable leaves behind goes with --remove too.
    fs::create_directories(units / "timers.target.wants");
    fs::create_symlink(units / (name + ".timer"), units / "timers.target.wants" / (name + ".timer"));
    fs::remove(dir / "systemctl.log");
    const PlanRun r = plan({"--remove", "--disable", set});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(dir / "systemctl.log"), "--user disable --now " + name + ".timer\n--user daemon-reload\n");
    // Both units and the symlink are gone; only the empty wants folder remains.
    EXPECT_EQ(unitFiles(), std::vector<std::string>{"timers.target.wants"});
    EXPECT_TRUE(fs::is_empty(units / "timers.target.wants"));

    // Removing what is not there is no error; without --disable systemctl is left alone.
    fs::remove(dir / "systemctl.log");
    EXPECT_EQ(plan({"--remove", set}).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / "systemctl.log"));
}

TEST_F(TessaroPlan, FailingSystemctlIsReported)
{
    // Every systemctl call now exits with 1; the failure must show as exit code 1 and
    // "fehlgeschlagen" on standard error.
    std::ofstream(dir / "fakebin" / "systemctl") << "#!/bin/sh\nexit 1\n";
    const PlanRun r = plan({writeSet("Buero.set", "stündlich", "00"), "--enable", "--tessaro", tessaro});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("fehlgeschlagen"), std::string::npos) << r.err;
}

}  // namespace
