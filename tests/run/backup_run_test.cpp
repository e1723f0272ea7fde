// The run sequence against a recording host, a fixed clock, real folders
// in a private temporary folder and the recording power control.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "report/run_log.h"
#include "run/backup_run.h"
#include "run/last_result.h"
#include "run/save_progress.h"
#include "system/german_format.h"
#include "run/target_choice.h"
#include "sets/set_file.h"
#include "store/store_paths.h"
#include "system/file_lock.h"
#include "system/power.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_host.h"

#ifdef __linux__
#include <sys/mount.h>
#endif

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

const LocalDateTime kNow{2019, 3, 5, 7, 30, 5};
const std::string kStamp = "05.03.2019 07:30:05";

// Records what the run shows; answers questions through `answer`.
class RecordingHost : public RunHost {
public:
    std::vector<std::string> events;  // hints, button, questions, waits, errors
    std::vector<Question> questions;
    std::vector<std::string> statuses;
    std::vector<std::string> errors;
    std::function<bool(const Question&)> answer;  // unset: the preset answer
    std::function<void(int)> onPump;             // gets the pump count
    std::function<void()> onWait;
    int pumps = 0;

    bool ask(const Question& q) override
    {
        questions.push_back(q);
        events.push_back("ask " + q.caption);
        return answer ? answer(q) : q.defaultAnswer;
    }
    void ShowHint(const std::string& t1, const std::string& t2, const std::string& t3) override
    {
        events.push_back("hint " + t1 + "|" + t2 + "|" + t3);
    }
    void setButton5(bool enabled, const std::string& caption) override
    {
        events.push_back(std::string("button5 ") + (enabled ? "on " : "off ") + caption);
    }
    void setStatus(std::string_view text) override { statuses.emplace_back(text); }
    void pump() override
    {
        ++pumps;
        if (onPump)
            onPump(pumps);
    }
    void waitMs(int ms) override
    {
        events.push_back("wait " + std::to_string(ms));
        if (onWait)
            onWait();
    }
    void showError(const std::string& text) override
    {
        errors.push_back(text);
        events.push_back("error " + text);
    }
    void stepStarted(RunStep step) override { steps.push_back(step); }

    bool saw(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    bool ran(RunStep step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }

    std::vector<RunStep> steps;
};

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "/" between the parts on every host (test::slashes).
        m_dir = test::slashes(test::makeTempDir("tessaro-run-test"));
        ASSERT_FALSE(m_dir.empty());
        setPowerControl(&power);
        set.edZiel1 = path("store");
        set.EdZiel2.clear();
        set.VOpt = kVOptUnlimited;
        set.LOpt = kLOptNeverClear;
        set.excl = {".tmp"};
        fields.Edit1 = path("job.set");
        run.lowerPriority = [this] { host.events.push_back("idle priority"); };
    }
    void TearDown() override
    {
        setPowerControl(nullptr);
        std::error_code ec;
        fs::remove_all(test::fsPath(m_dir), ec);
    }

    std::string path(const std::string& rel) const { return m_dir + "/" + rel; }
    std::string write(const std::string& rel, const std::string& body = "Inhalt")
    {
        const std::string p = path(rel);
        test::writeBytes(p, body);
        return p;
    }
    // Every regular file below `rel`, relative to it with "/", sorted.
    std::vector<std::string> filesBelow(const std::string& rel) const
    {
        std::vector<std::string> out;
        const fs::path root = test::fsPath(path(rel));
        if (!fs::exists(root))
            return out;
        // A run's lock file stays behind on Windows (it is only unlocked
        // there); it is no file of the store.
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().filename() != fs::path(std::string(kStoreLockName)))
                out.push_back(test::utf8Of(fs::relative(e.path(), root).generic_u8string()));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string readFile(const std::string& p) const
    {
        std::ifstream in(test::fsPath(p), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The run log's lines with "/" between the parts of paths.
    std::vector<std::string> loggedLines() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            out.push_back(test::slashes(line));
        return out;
    }
    // The log lines between the key line and the closing stamp of SAVE.
    std::vector<std::string> saveBody() const
    {
        const auto l = loggedLines();
        auto key = std::find(l.begin(), l.end(), runtext::kKeyLine);
        auto purge = std::find(l.begin(), l.end(), banner::kPurge);
        if (key == l.end() || purge == l.end() || purge - key < 3)
            return {};
        return std::vector<std::string>(key + 1, purge - 2);
    }

    std::string m_dir;
    RecordingPowerControl power;
    FixedClock clock{kNow};
    BackupSet set;
    RunFields fields;
    RunLog log;
    RecordingHost host;
    BackupRun run{set, fields, log, host, clock};
};

TEST_F(BackupRunTest, WritesSaveAndPurgeSectionsAndEndsTheRun)
{
    const std::string brief = write("src/Briefe/brief.txt");
    const std::string single = write("src/einzeln.txt");
    write("src/Briefe/alt.tmp");  // excluded
    set.ZS = {path("src/Briefe") + "/", "*" + single};
    set.eschlussel = "geheim";
    set.VOpt = kVOptByCount;
    set.EAnz = "3";
    fields.edZiel = "/nirgendwo/vom/letzten/Lauf";

    run.SaveAusfuehren();

    const std::vector<std::string> expected = {
        banner::kSave, kStamp, runtext::kKeyLine, brief, single, kStamp, banner::kSave,
        banner::kPurge, kStamp, kStamp, banner::kPurge,
        "Zusammenfassung: 2 Dateien gesichert, 12 Bytes gelesen, " + sizeText(run.outcome().bytesWritten)
            + " geschrieben, 0 Fehler, Dauer 0 s",
    };
    EXPECT_EQ(loggedLines(), expected);

    // The host saw the steps in order; the third line of the first notice is
    // still the target of the previous run.
    const std::vector<std::string> steps = {
        "idle priority",
        "hint Tessaro|Datensicherung sichern...|/nirgendwo/vom/letzten/Lauf",
        "button5 off Sicherung läuft",
        "hint Tessaro|Versionenkontrolle ...|" + set.edZiel1,
        "wait 2999",
        "button5 on Daten jetzt sichern",
        "hint Tessaro|wartend....|" + set.edZiel1,
    };
    EXPECT_EQ(host.events, steps);
    EXPECT_EQ(host.statuses.back(), "fertig");

    EXPECT_EQ(fields.edZiel, set.edZiel1);
    EXPECT_TRUE(fields.HabGesichert);
    EXPECT_FALSE(fields.runInProgress);
    EXPECT_EQ(fields.savestartZeit, kStamp);
    EXPECT_EQ(run.runStartTime(), "07:30:05");
    EXPECT_EQ(set.EdZul, kStamp);
    EXPECT_TRUE(run.outcome().everythingSaved());
    EXPECT_EQ(run.outcome().filesWritten, 2u);
    EXPECT_TRUE(power.calls.empty());

    // The set file was written under Edit1 and carries the end of the run.
    const std::string file = readFile(fields.Edit1);
    EXPECT_NE(file.find("Last=" + kStamp + "\r\n"), std::string::npos);
    EXPECT_FALSE(filesBelow("store").empty());
}

TEST_F(BackupRunTest, LogOptionDecidesWhetherEarlierRunsStay)
{
    for (int lopt : {kLOptClearBeforeRun, kLOptNeverClear}) {
        SCOPED_TRACE(lopt);
        log.clear();
        set.LOpt = lopt;
        set.EdZul = "-----";
        run.SaveAusfuehren();
        set.EdZul = "-----";
        run.SaveAusfuehren();
        const auto saves = std::count(log.lines().begin(), log.lines().end(), std::string(banner::kSave));
        EXPECT_EQ(saves, lopt == kLOptClearBeforeRun ? 2 : 4);  // opening and closing banner per run
        EXPECT_EQ(log.lines().front(), banner::kSave);
    }
}

// The target field decides where the store goes; every case writes its own
// log lines, and none may touch the store of an earlier run.
TEST_F(BackupRunTest, TargetAndReplacementTarget)
{
    const std::string blocker = write("blocker");  // a file: no folder can be made below it
    const std::string badTarget = blocker + "/store";
    const std::string badReplacement = blocker + "/ersatz";
    const std::string single = write("src/einzeln.txt");
    write("src/ordner/a.txt");

    struct Case {
        const char* name;
        std::string target;
        std::string replacement;
        std::vector<std::string> body;  // SAVE lines after the key line
        std::string edZiel;
        bool saved;
    };
    const std::string err = runtext::kTargetError;
    const std::string saveFail = "FEHLER bei: " + single;
    const std::string noTarget = std::string(kReasonLinePrefix) + runtext::kNoUsableTarget;
    const std::string noParent = kReasonLinePrefix + targetVerdictReason(TargetVerdict::NoParent);
    const std::vector<Case> cases = {
        {"replacement used", badTarget, path("ersatz"),
         {err, "Ziellaufwerk nicht vorhanden" + badTarget, noParent,
          "Sicherung erfolgt auf Ersatzziellaufwerk. " + path("ersatz"), path("src/ordner/a.txt"), single},
         path("ersatz"), true},
        {"no replacement", badTarget, "",
         {err, "Ziellaufwerk nicht vorhanden" + badTarget, noParent,
          "Ziellaufwerk nicht vorhanden und kein Ersatzziellaufwerk angegeben", runtext::kNothingSaved, kStamp,
          banner::kSave, saveFail, noTarget},
         badTarget, false},
        {"replacement unusable", badTarget, badReplacement,
         {err, "Ziellaufwerk nicht vorhanden" + badTarget, noParent, "Kein Ziellaufwerk vorhanden" + badReplacement,
          noParent, runtext::kNothingSaved, kStamp, banner::kSave, saveFail, noTarget},
         badTarget, false},
        {"empty target field", "", path("ersatz"), {err, runtext::kEmptyTarget}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        host.statuses.clear();
        fs::remove_all(path("ersatz"));
        set.edZiel1 = c.target;
        set.EdZiel2 = c.replacement;
        set.ZS = {path("src/ordner"), single};
        set.EdZul = "-----";

        run.SaveAusfuehren();

        EXPECT_EQ(saveBody(), c.body);
        EXPECT_EQ(fields.edZiel, c.edZiel);
        EXPECT_EQ(run.outcome().everythingSaved(), c.saved);
        EXPECT_EQ(run.outcome().usedReplacement, c.saved);
        const bool targetError = std::find(host.statuses.begin(), host.statuses.end(),
                                           "Fehler bei Ziellaufwerk. Fertig") != host.statuses.end();
        EXPECT_EQ(targetError, !c.saved);
        // The end of the run is "fertig", with the reason of a file that failed.
        const bool singleFailed = std::find(c.body.begin(), c.body.end(), saveFail) != c.body.end();
        EXPECT_EQ(host.statuses.back(),
                  singleFailed ? "fertig \u2013 nicht gesichert: " + single + ": kein benutzbares Ziellaufwerk"
                               : "fertig");
        EXPECT_FALSE(fields.abortRequested);
        EXPECT_FALSE(fields.runInProgress);
    }
}

// The fault: a set without "[Ziel]" names "c:\\Backups"; on this host that is
// no folder, yet the single file went to "./c:\\Backups/$/..." below the
// current folder and was logged as saved. A target that is no absolute path
// of this host is unusable like a missing one, and nothing is written.
TEST_F(BackupRunTest, TargetThatIsNoAbsolutePathOfThisHostIsUnusable)
{
    const std::string single = write("src/einzeln.txt");
    write("src/ordner/a.txt");
    const std::string cwd = path("arbeitsordner");
    fs::create_directories(cwd);
    const fs::path previous = fs::current_path();
    fs::current_path(cwd);

    struct Case {
        const char* target;
        const char* replacement;
    };
    const std::string err = runtext::kTargetError;
    const std::string notAbsolute = kReasonLinePrefix + targetVerdictReason(TargetVerdict::NotAbsolute);
    // A Windows path names no folder on POSIX; on Windows a drive-relative
    // one depends on the current folder of its drive.
    const char* foreign = test::kWindows ? "c:Backups" : "c:\\Backups";
    for (const Case c : {Case{foreign, foreign}, Case{"Sicherung", "Ersatz"}, Case{foreign, ""},
                         Case{"./Sicherung", ""}}) {
        SCOPED_TRACE(c.target + std::string(" / ") + c.replacement);
        log.clear();
        set.edZiel1 = c.target;
        set.EdZiel2 = c.replacement;
        set.ZS = {single, path("src/ordner"), ":" + single};
        set.EdZul = "-----";

        run.SaveAusfuehren();

        std::vector<std::string> body = {err, std::string("Ziellaufwerk nicht vorhanden") + c.target, notAbsolute};
        if (*c.replacement) {
            body.push_back(std::string("Kein Ziellaufwerk vorhanden") + c.replacement);
            body.push_back(notAbsolute);
        } else {
            body.push_back("Ziellaufwerk nicht vorhanden und kein Ersatzziellaufwerk angegeben");
        }
        const std::string noTarget = std::string(kReasonLinePrefix) + runtext::kNoUsableTarget;
        for (const std::string& line : {std::string(runtext::kNothingSaved), kStamp, std::string(banner::kSave),
                                        "FEHLER bei: " + single, noTarget, "FEHLER bei: " + single, noTarget})
            body.push_back(line);
        EXPECT_EQ(saveBody(), body);
        EXPECT_TRUE(filesBelow("arbeitsordner").empty());
        EXPECT_TRUE(fs::is_empty(cwd));
        EXPECT_EQ(run.outcome().end, RunEnd::NoUsableTarget);
        EXPECT_EQ(run.outcome().filesWritten, 0u);
        EXPECT_EQ(run.outcome().filesFailed, 2u);
    }
    fs::current_path(previous);
}

// The fault: an empty target field left the actual target of the previous
// run (possibly another set's store) in place for PURGE and FTP.
TEST_F(BackupRunTest, EmptyTargetNeverPrunesOrUploadsTheStoreOfAnEarlierRun)
{
    // The store of another set, with a series that count pruning would thin.
    for (int v = 1; v <= 4; ++v)
        write("other/D$/a.txt.0000" + std::to_string(v) + ".bkz");
    fields.edZiel = path("other");
    set.edZiel1.clear();
    set.EdZiel2 = path("ersatz");
    set.VOpt = kVOptByCount;
    set.EAnz = "1";
    set.ZS = {write("src/einzeln.txt")};

    run.SaveAusfuehren();

    EXPECT_EQ(filesBelow("other").size(), 4u);
    EXPECT_FALSE(host.ran(RunStep::FtpTransfer));
    EXPECT_EQ(fields.edZiel, "");
    EXPECT_TRUE(filesBelow("ersatz").empty());
    const auto& l = log.lines();
    const auto purgeAt = std::find(l.begin(), l.end(), banner::kPurge);
    const std::vector<std::string> tail(purgeAt, l.end());
    const std::vector<std::string> purge = {
        banner::kPurge, kStamp, runtext::kPurgeSkipped, kStamp, banner::kPurge, runtext::kFtpSkipped,
        "Zusammenfassung: 0 Dateien gesichert, 0 Bytes gelesen, 0 Bytes geschrieben, 1 Fehler, Dauer 0 s"};
    EXPECT_EQ(tail, purge);
    EXPECT_EQ(run.outcome().end, RunEnd::NoUsableTarget);
    // The end of run still happens.
    EXPECT_EQ(set.EdZul, kStamp);
    EXPECT_TRUE(fields.HabGesichert);
}

// A key that adds nothing to the cipher would write readable versions while
// the log speaks of a key: the run refuses before it writes anything.
TEST_F(BackupRunTest, KeyThatDoesNotEncipherRefusesTheRun)
{
    set.eschlussel = "\xC4\x80\xC4\x80\xC4\x80";
    set.ZS = {write("src/a.txt")};
    set.EdZul = "-----";

    run.SaveAusfuehren();

    EXPECT_EQ(run.outcome().end, RunEnd::Failed);
    EXPECT_EQ(runExitCode(run.outcome().end), kRunExitWithErrors);
    EXPECT_TRUE(filesBelow("store").empty());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("verschlüsselt nicht"), std::string::npos);
    const auto lines = loggedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), host.errors[0]), lines.end());
    EXPECT_EQ(set.EdZul, "-----");
}

TEST_F(BackupRunTest, SameDayQuestion)
{
    write("src/a.txt");
    set.ZS = {path("src")};
    struct Case {
        const char* name;
        std::string lastRun;
        bool asked;
        std::function<bool(const Question&)> answer;  // unset: left to time out
        bool runs;
    };
    const auto no = [](const Question&) { return false; };
    const std::vector<Case> cases = {
        {"never", "-----", false, {}, true},
        {"empty", "", false, {}, true},
        {"yesterday", "04.03.2019 23:59:59", false, {}, true},
        {"today, NEIN", "05.03.2019 06:00:00", true, no, false},
        {"today, left to time out", "05.03.2019 06:00:00", true, {}, true},
        {"date alone (midnight)", "05.03.2019", true, no, false},
        {"in the future", "06.03.2019 08:00:00", true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        host.questions.clear();
        set.EdZul = c.lastRun;
        host.answer = c.answer;

        run.SaveAusfuehren();

        ASSERT_EQ(host.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            const Question& q = host.questions[0];
            EXPECT_EQ(q.kind, QuestionKind::AgainToday);
            EXPECT_EQ(q.caption, "Daten sichern");
            EXPECT_EQ(q.text,
                      "Tessaro hat heute schon einmal die Daten gesichert!\r\n\r\n"
                      "Sollen die Daten noch einmal gesichert werden? Dann Klicken Sie jetzt auf JA! ");
            EXPECT_EQ(q.yesButton, "-> JA, nochmal sichern");
            EXPECT_EQ(q.noButton, "NEIN");
            EXPECT_TRUE(q.defaultAnswer);
            EXPECT_EQ(q.waitSeconds, 10);
        }
        EXPECT_EQ(run.outcome().started(), c.runs);
        EXPECT_EQ(run.outcome().end == RunEnd::Declined, !c.runs);
        EXPECT_EQ(log.lineCount() > 0, c.runs);
        EXPECT_EQ(set.EdZul, c.runs ? kStamp : c.lastRun);
    }
}

// The fault: a stamp that is no date stopped every later run.
TEST_F(BackupRunTest, UnreadableLastRunIsLoggedOnceAndTheRunGoesAhead)
{
    write("src/a.txt");
    set.ZS = {path("src")};
    set.EdZul = "gestern abend";

    run.SaveAusfuehren();
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(run.outcome().everythingSaved());
    const std::string note = std::string(runtext::kUnreadableLastRun) + "\"gestern abend\"" +
                             runtext::kUnreadableLastRunTail;
    ASSERT_GE(log.lineCount(), 4u);
    EXPECT_EQ(log.lines()[3], note);  // right after the key line
    EXPECT_EQ(set.EdZul, kStamp);

    // The next request finds a good stamp: the question, no second note.
    host.answer = [](const Question&) { return true; };
    run.SaveAusfuehren();
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), note), 1);
}

// "Sicherung abbrechen" during a long folder: the walk stops and the file at
// hand is cut; the entries after it are not walked (one line says how many
// were left), so nothing of them is stored; the rest of the run goes on.
TEST_F(BackupRunTest, AbortStopsFolderWalksAndFiles)
{
    for (int i = 0; i < 40; ++i)
        write("src/gross/f" + std::to_string(i) + ".txt");
    for (int i = 0; i < 5; ++i)
        write("src/spaeter/g" + std::to_string(i) + ".txt");
    const std::string single = write("src/einzeln.txt");
    set.ZS = {path("src/gross"), path("src/spaeter"), single};
    set.cbAus = kAusShutdown;
    host.onPump = [this](int n) {
        if (n == 5)
            fields.abortRequested = true;  // what Button15 does
    };

    run.SaveAusfuehren();

    const std::vector<std::string> stored = filesBelow("store");
    const auto count = [&](const std::string& part) {
        return std::count_if(stored.begin(), stored.end(),
                             [&](const std::string& s) { return s.find(part) != std::string::npos; });
    };
    EXPECT_GE(count("/gross/"), 1);
    EXPECT_LT(count("/gross/"), 40);
    EXPECT_EQ(count("/spaeter/"), 0);
    EXPECT_EQ(count("einzeln.txt"), 0);
    const std::vector<std::string> lines = loggedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), runtext::kEntriesLeftOut + std::string("2")), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(run.outcome().end, RunEnd::AbortedByUser);
    // The flag is cleared after PURGE: FTP and mail run and the action is
    // offered.
    const std::vector<RunStep> steps = {RunStep::Save, RunStep::Purge, RunStep::FtpTransfer, RunStep::MailTimeCheck};
    EXPECT_EQ(host.steps, steps);
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(power.calls, std::vector<std::string>{"ShutdownPC 5"});
}

// The fault: with many entries that read nothing (folders that are not
// there) the run never pumped between them, so "Sicherung abbrechen" and
// SIGTERM were only seen after the whole list (200,000 missing entries:
// 55-138 s). They are seen before the next entry.
TEST_F(BackupRunTest, AbortIsSeenBetweenEntriesThatReadNothing)
{
    for (int i = 0; i < 2000; ++i)
        set.ZS.push_back(path("fehlt/" + std::to_string(i)));
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        run.setWorkers(workers);
        log.clear();
        set.EdZul = "-----";
        host.onPump = [this](int n) {
            if (n == 10)
                fields.abortRequested = true;  // what SIGTERM does through the pump
        };
        host.pumps = 0;

        run.SaveAusfuehren();

        const auto lines = loggedLines();
        const auto walked = std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.rfind("FEHLER bei ", 0) == 0; });
        EXPECT_LT(walked, 10);
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind(runtext::kEntriesLeftOut, 0) == 0; }),
                  lines.end());
        EXPECT_EQ(run.outcome().end, RunEnd::AbortedByUser);
    }
}

TEST_F(BackupRunTest, ActionAfterTheRun)
{
    struct Case {
        const char* name;
        int cbAus;
        bool answer;
        bool abortLate;  // "Sicherung abbrechen" after the PURGE step
        std::vector<std::string> calls;
        const char* caption;  // of the question, "" for none
    };
    const std::vector<Case> cases = {
        {"keep running", kAusContinue, true, false, {}, ""},
        {"shutdown confirmed", kAusShutdown, true, false, {"ShutdownPC 5"}, "PC herunterfahren"},
        {"shutdown declined", kAusShutdown, false, false, {}, "PC herunterfahren"},
        {"shutdown after abort", kAusShutdown, true, true, {}, ""},
        {"standby confirmed", kAusStandby, true, false, {"SuspendPC"}, "PC in Energiesparmodus"},
        {"standby declined", kAusStandby, false, false, {}, "PC in Energiesparmodus"},
        {"standby after abort", kAusStandby, true, true, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        power.calls.clear();
        host.questions.clear();
        set.EdZul = "-----";
        set.cbAus = c.cbAus;
        host.answer = [&c](const Question&) { return c.answer; };
        host.onWait = [&] {
            if (c.abortLate)
                fields.abortRequested = true;
        };

        run.SaveAusfuehren();

        EXPECT_EQ(power.calls, c.calls);
        if (*c.caption) {
            ASSERT_EQ(host.questions.size(), 1u);
            EXPECT_EQ(host.questions[0].caption, c.caption);
            EXPECT_EQ(host.questions[0].waitSeconds, 31);
            EXPECT_TRUE(host.questions[0].defaultAnswer);
        } else {
            EXPECT_TRUE(host.questions.empty());
        }
    }
}

TEST_F(BackupRunTest, PowerQuestionTexts)
{
    set.cbAus = kAusShutdown;
    run.SaveAusfuehren();
    set.EdZul = "-----";
    set.cbAus = kAusStandby;
    run.SaveAusfuehren();
    ASSERT_EQ(host.questions.size(), 2u);
    const Question& off = host.questions[0];
    EXPECT_EQ(off.kind, QuestionKind::Shutdown);
    EXPECT_EQ(off.text,
              "Tessaro ist so eingestellt, das der PC jetzt heruntergefahren werden soll. Soll tessaro den PC "
              "herunterfahren? ");
    EXPECT_EQ(off.yesButton, "-> PC ausschalten");
    EXPECT_EQ(off.noButton, "PC nicht herunterfahren");
    const Question& sleep = host.questions[1];
    EXPECT_EQ(sleep.kind, QuestionKind::Standby);
    EXPECT_EQ(sleep.text,
              "Tessaro ist so eingestellt, das der PC jetzt in den Energiesparmodus soll. Soll tessaro den PC "
              "schlafen schicken? ");
    EXPECT_EQ(sleep.yesButton, "-> PC schlafen schicken");
    EXPECT_EQ(sleep.noButton, "PC nicht schlafen schicken");
}

TEST_F(BackupRunTest, RefusedStandbyIsShown)
{
    power.refuseSuspend = true;
    set.cbAus = kAusStandby;
    run.SaveAusfuehren();
    EXPECT_EQ(power.calls, std::vector<std::string>{"SuspendPC"});
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("Standby abgelehnt"), std::string::npos);
}

// The fault: a set file that could not be written at the end of the run
// broke off the end of run.
TEST_F(BackupRunTest, UnwritableSetFileIsShownAndTheEndOfRunGoesOn)
{
    fields.Edit1 = path("fehlt/ordner/job.set");
    set.cbAus = kAusShutdown;

    run.SaveAusfuehren();

    const auto& lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind(runtext::kSetWriteFailed, 0) == 0; }));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("Sicherungsset"), std::string::npos);
    EXPECT_EQ(run.outcome().end, RunEnd::CompletedWithErrors);
    EXPECT_FALSE(fields.runInProgress);
    EXPECT_EQ(set.EdZul, kStamp);
    // Order: the notice, the question and its action, and only then the box.
    const auto at = [&](const std::string& e) {
        return std::find(host.events.begin(), host.events.end(), e) - host.events.begin();
    };
    EXPECT_LT(at("hint Tessaro|wartend....|" + set.edZiel1), at("ask PC herunterfahren"));
    EXPECT_LT(at("ask PC herunterfahren"), at("error " + host.errors[0]));
    EXPECT_EQ(power.calls, std::vector<std::string>{"ShutdownPC 5"});

    // A later run with a writable name saves the set again.
    fields.Edit1 = path("job.set");
    set.EdZul = "-----";
    host.errors.clear();
    run.SaveAusfuehren();
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(fs::exists(fields.Edit1));
}

TEST_F(BackupRunTest, WithoutSetNameTheStampStaysInTheWindow)
{
    fields.Edit1.clear();
    run.SaveAusfuehren();
    EXPECT_EQ(set.EdZul, kStamp);
    EXPECT_TRUE(run.outcome().everythingSaved());
    EXPECT_FALSE(fs::exists(path("job.set")));
}

// A day or version count that is no number fails the PURGE step: the rest
// of the steps is skipped, the end of run still happens, the error is shown.
TEST_F(BackupRunTest, PurgeErrorSkipsToTheEndOfRun)
{
    set.VOpt = kVOptByAge;
    set.ETage = "zehn";
    set.cbAus = kAusShutdown;

    run.SaveAusfuehren();

    EXPECT_EQ(run.outcome().end, RunEnd::Failed);
    EXPECT_FALSE(host.ran(RunStep::FtpTransfer));
    EXPECT_FALSE(host.ran(RunStep::MailTimeCheck));
    EXPECT_FALSE(host.saw("wait 2999"));
    EXPECT_FALSE(fields.HabGesichert);
    EXPECT_FALSE(host.saw("button5 on Daten jetzt sichern"));
    EXPECT_FALSE(fields.runInProgress);
    EXPECT_EQ(set.EdZul, kStamp);
    EXPECT_NE(readFile(fields.Edit1).find("Last=" + kStamp), std::string::npos);
    EXPECT_EQ(power.calls, std::vector<std::string>{"ShutdownPC 5"});
    EXPECT_EQ(host.errors, std::vector<std::string>{"'zehn' ist kein gültiger Integerwert"});
}

// A request that arrives while a run works (a timer tick from the pump)
// changes nothing of that run.
TEST_F(BackupRunTest, SecondRequestDuringARunIsRefused)
{
    for (int i = 0; i < 3; ++i)
        write("src/f" + std::to_string(i) + ".txt");
    set.ZS = {path("src")};
    host.onPump = [this](int n) {
        if (n == 1)
            run.SaveAusfuehren();
    };

    run.SaveAusfuehren();

    EXPECT_EQ(run.refusedRequests(), 1);
    EXPECT_TRUE(run.outcome().everythingSaved());
    EXPECT_EQ(run.outcome().filesWritten, 3u);
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), std::string(banner::kSave)), 2);
}

// The fault: a source that vanished during the run got "FEHLER bei: " in
// the log while the outcome (and tessarocli's exit code) said everything
// was saved. It was not saved: the run ended with errors.
TEST_F(BackupRunTest, VanishedSourceIsNotEverythingSaved)
{
    write("src/bleibt.txt");
    const std::string gone = write("src/weg.txt");
    set.ZS = {path("src")};
    test_support::FaultyFileSystem faulty;
    faulty.vanish("weg.txt");
    ScopedFileSystem use(faulty);

    run.SaveAusfuehren();

    const auto lines = loggedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FEHLER bei: " + gone), lines.end());
    EXPECT_EQ(run.outcome().filesVanished, 1u);
    EXPECT_EQ(run.outcome().filesWritten, 1u);
    EXPECT_EQ(run.outcome().entriesNotSaved(), 1u);
    EXPECT_EQ(run.outcome().end, RunEnd::CompletedWithErrors);
}

// The fault: when the bounded log was full, the end banners of the run were
// refused too, and nothing said that lines were missing.
TEST_F(BackupRunTest, FullLogStillGetsTheEndBannersAndTheDroppedCount)
{
    RunLog small(4096);
    BackupRun smallRun(set, fields, small, host, clock);
    smallRun.lowerPriority = [] {};
    for (int i = 0; i < 100; ++i)  // each gives a listing error line
        set.ZS.push_back(path("fehlt/ordner" + std::to_string(i)));

    smallRun.SaveAusfuehren();

    const auto& l = small.lines();
    ASSERT_GE(l.size(), 8u);
    EXPECT_GT(small.droppedLines(), 0u);
    const std::vector<std::string> tail(l.end() - 8, l.end());
    const std::vector<std::string> expected = {
        "Log voll: " + std::to_string(small.droppedLines()) + " Zeilen nicht aufgenommen",
        kStamp, banner::kSave, banner::kPurge, kStamp, kStamp, banner::kPurge,
        "Zusammenfassung: 0 Dateien gesichert, 0 Bytes gelesen, 0 Bytes geschrieben, 100 Fehler, Dauer 0 s",
    };
    EXPECT_EQ(tail, expected);
}

// A file that fails with a reason (full disk, no permission): the log line
// names the path only; the status line shows the reason when it happens and
// still at the end of the run, and the outcome keeps it for the command
// line's summary.
TEST_F(BackupRunTest, ReasonOfAFailedFileReachesStatusAndOutcome)
{
    for (int i = 0; i < 3; ++i)
        write("src/f" + std::to_string(i) + ".txt");
    set.ZS = {path("src")};
    host.onPump = [this](int n) {
        if (n == 2)  // what the store does when a version file cannot be written
            run.context().reportFileError(path("src/f1.txt"), "Kein Speicherplatz auf dem Gerät");
    };

    run.SaveAusfuehren();

    const std::string failed = "FEHLER bei: " + path("src/f1.txt") + ": Kein Speicherplatz auf dem Gerät";
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), failed), host.statuses.end());
    EXPECT_EQ(host.statuses.back(),
              "fertig \u2013 nicht gesichert: " + path("src/f1.txt") + ": Kein Speicherplatz auf dem Gerät");
    ASSERT_EQ(run.outcome().failedFiles.size(), 1u);
    EXPECT_EQ(run.outcome().failedFiles[0].path, path("src/f1.txt"));
    EXPECT_EQ(run.outcome().failedFiles[0].reason, "Kein Speicherplatz auf dem Gerät");

    // The next run starts afresh.
    host.onPump = nullptr;
    set.EdZul = "-----";
    run.SaveAusfuehren();
    EXPECT_TRUE(run.outcome().failedFiles.empty());
    EXPECT_EQ(host.statuses.back(), "fertig");
}

// Two runs of one set, or of two sets onto one store, at the same time
// dated versions wrongly. While another run holds the lock of the set or of
// the store, a request refuses at once with a clear line, writes nothing
// and leaves "Last=" as it was; the locks go with the run.
TEST_F(BackupRunTest, SecondRunOfTheSetOrOntoTheStoreIsRefused)
{
    const std::string source = write("src/a.txt");
    set.ZS = {path("src")};
    fs::create_directories(set.edZiel1);
    // A set file as it was before (Writeini replaces only a set).
    const std::string before = "[Interval]\r\nInterval=alt\r\n";
    write("job.set", before);
    struct Case {
        const char* name;
        std::string lockFile;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"set", fields.Edit1 + std::string(kLockFileSuffix),
         "Eine Sicherung des Sicherungssets " + fields.Edit1 + " läuft bereits"},
        {"store", set.edZiel1 + "/" + std::string(kStoreLockName),
         "Eine Sicherung in das Ziel " + set.edZiel1 + " läuft bereits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        host.errors.clear();
        host.steps.clear();
        FileLock other = FileLock::tryLock(c.lockFile);  // the other run
        ASSERT_TRUE(other.held());

        run.SaveAusfuehren();

        EXPECT_EQ(run.outcome().end, RunEnd::RefusedRunning);
        EXPECT_EQ(host.errors, std::vector<std::string>{c.line});
        EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), c.line), log.lines().end());
        EXPECT_EQ(host.statuses.back(), c.line);
        EXPECT_FALSE(host.ran(RunStep::Purge));
        const auto stored = filesBelow("store");
        EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                                [](const std::string& f) { return f.ends_with(".bkz"); }),
                  0);
        EXPECT_EQ(readFile(fields.Edit1), before);
        EXPECT_EQ(set.EdZul, "-----");
        EXPECT_FALSE(fields.runInProgress);
        EXPECT_TRUE(power.calls.empty());

        other.release();
        run.SaveAusfuehren();
        EXPECT_EQ(run.outcome().end, RunEnd::Completed);
        EXPECT_TRUE(fs::exists(test::fsPath(StoreFolderFor(path("store"), source) + ".00001.bkz")));
        // The run let go of both locks: another one gets them.
        EXPECT_TRUE(FileLock::tryLock(fields.Edit1 + std::string(kLockFileSuffix)).held());
        EXPECT_TRUE(FileLock::tryLock(set.edZiel1 + "/" + std::string(kStoreLockName)).held());
        fs::remove_all(path("store"));
        fs::remove(setStatusPath(fields.Edit1));  // a fresh start: no store on record
        fs::create_directories(set.edZiel1);
        write("job.set", before);
        set.EdZul = "-----";
    }
}

// A run writes the step it is in into its locks; a request that finds them
// held says which step the other run is in (and since when) in the log,
// the status line, the error and the tray: a run that hangs in its FTP
// step is seen, not only "läuft bereits".
TEST_F(BackupRunTest, ARefusedRequestSaysWhichStepTheRunningRunIsIn)
{
    write("src/a.txt");
    set.ZS = {path("src")};
    fs::create_directories(set.edZiel1);
    const std::string setLock = fields.Edit1 + std::string(kLockFileSuffix);
    const std::string storeLock = set.edZiel1 + "/" + std::string(kStoreLockName);

    std::string setNote, storeNote;
    host.onWait = [&] {  // the pause after the FTP steps
        setNote = FileLock::readNote(setLock);
        storeNote = FileLock::readNote(storeLock);
    };
    run.SaveAusfuehren();
    host.onWait = nullptr;
    EXPECT_EQ(setNote.rfind("FTP-Übertragung seit ", 0), 0u) << setNote;
    EXPECT_EQ(storeNote, setNote);
    ASSERT_TRUE(parseGerman(setNote.substr(std::string("FTP-Übertragung seit ").size())));

    const std::string note = "FTP-Übertragung seit 17.12.2026 06:30:00";
    const std::string step = "im Schritt " + note;
    struct Case {
        const char* name;
        std::string lockFile;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"set", setLock, "Eine Sicherung des Sicherungssets " + fields.Edit1 + " läuft bereits"},
        {"store", storeLock, "Eine Sicherung in das Ziel " + set.edZiel1 + " läuft bereits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        host.errors.clear();
        host.events.clear();
        FileLock other = FileLock::tryLock(c.lockFile);
        ASSERT_TRUE(other.held());
        ASSERT_TRUE(other.setNote(note));
        set.EdZul = "-----";

        run.SaveAusfuehren();

        EXPECT_EQ(run.outcome().end, RunEnd::RefusedRunning);
        const auto at = std::find(log.lines().begin(), log.lines().end(), c.line);
        ASSERT_NE(at, log.lines().end());
        ASSERT_NE(at + 1, log.lines().end());
        EXPECT_EQ(*(at + 1), "Die laufende Sicherung ist " + step);
        EXPECT_EQ(host.statuses.back(), c.line + " \u2013 " + step);
        EXPECT_EQ(host.errors, std::vector<std::string>{c.line + " \u2013 " + step});
        EXPECT_TRUE(host.saw("hint Tessaro|" + c.line + "|" + step)) << ::testing::PrintToString(host.events);
    }
    // A note that is no line of text is not shown.
    FileLock other = FileLock::tryLock(setLock);
    ASSERT_TRUE(other.setNote("FTP\nseit\x01"));
    log.clear();
    run.SaveAusfuehren();
    EXPECT_EQ(log.lines().back(), "Eine Sicherung des Sicherungssets " + fields.Edit1 + " läuft bereits");
}

// tessarocli's host: presets at once, but never the machine off.
TEST_F(BackupRunTest, UnattendedHostNeverSwitchesTheMachineOff)
{
    UnattendedHost unattended;
    std::vector<std::string> notes;
    unattended.note = [&](const std::string& text) { notes.push_back(text); };
    BackupRun cliRun(set, fields, log, unattended, clock);
    cliRun.lowerPriority = [] {};
    for (int aus : {kAusShutdown, kAusStandby}) {
        set.cbAus = aus;
        set.EdZul = "05.03.2019 06:00:00";  // the same-day question takes its preset: run again
        cliRun.SaveAusfuehren();
        EXPECT_TRUE(cliRun.outcome().started());
    }
    EXPECT_TRUE(power.calls.empty());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].rfind("PC herunterfahren: ", 0), 0u);
    EXPECT_EQ(notes[1].rfind("PC in Energiesparmodus: ", 0), 0u);
}

}  // namespace

namespace {

// The fault: with the backup drive unplugged, its empty mount-point folder
// (or no folder at all, its parent still there) took a fresh backup on the
// system disk, exit 0, and the replacement target was never used. A store
// that earlier runs of the set wrote into and that is now empty or missing
// is not started afresh: the replacement takes the run, or nothing is
// written.
TEST_F(BackupRunTest, StoreOfEarlierRunsMissingOrEmptyIsNotStartedAfresh)
{
    const std::string source = write("src/a.txt");
    set.ZS = {path("src")};
    fs::create_directories(test::fsPath(path("usb")));
    set.edZiel1 = path("usb/Sicherung");
    const auto empty = [this] {
        fs::remove_all(test::fsPath(path("usb/Sicherung")));
        fs::create_directories(test::fsPath(path("usb/Sicherung")));
    };
    const auto gone = [this] { fs::remove_all(test::fsPath(path("usb/Sicherung"))); };
    struct Case {
        const char* name;
        std::function<void()> unplug;
        TargetVerdict verdict;
        bool replacement;
    };
    const Case cases[] = {
        {"emptied, replacement", empty, TargetVerdict::StoreEmpty, true},
        {"gone, replacement", gone, TargetVerdict::StoreMissing, true},
        {"emptied, no replacement", empty, TargetVerdict::StoreEmpty, false},
        {"gone, no replacement", gone, TargetVerdict::StoreMissing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(test::fsPath(path("usb/Sicherung")));
        fs::remove_all(test::fsPath(path("ersatz")));
        fs::remove(test::fsPath(setStatusPath(fields.Edit1)));
        set.EdZiel2 = c.replacement ? path("ersatz") : "";
        set.EdZul = "-----";
        run.SaveAusfuehren();  // the first run makes the one folder and saves there
        ASSERT_EQ(run.outcome().end, RunEnd::Completed);
        ASSERT_EQ(filesBelow("usb/Sicherung").size(), 1u);

        c.unplug();
        write("src/a.txt", "neu");
        set.EdZul = "-----";
        log.clear();
        run.SaveAusfuehren();

        EXPECT_TRUE(filesBelow("usb/Sicherung").empty());
        const auto lines = loggedLines();
        const auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
        EXPECT_TRUE(has(runtext::kTargetError));
        EXPECT_TRUE(has(kReasonLinePrefix + targetVerdictReason(c.verdict)));
        if (c.replacement) {
            EXPECT_EQ(run.outcome().end, RunEnd::Completed);
            EXPECT_TRUE(run.outcome().usedReplacement);
            EXPECT_EQ(filesBelow("ersatz").size(), 1u);
        } else {
            EXPECT_EQ(run.outcome().end, RunEnd::NoUsableTarget);
            EXPECT_EQ(runExitCode(run.outcome().end), 3);
            EXPECT_TRUE(has(runtext::kNothingSaved));
        }
        // The record of the store stays: the next run refuses again.
        EXPECT_TRUE(storeHeldData(*readSetStatus(fields.Edit1), TargetSlot::Target, set.edZiel1));
    }
}

// A new target is made as the one folder whose parent exists, never as a
// chain (an unplugged drive's mount folder must not be made on the system
// disk).
TEST_F(BackupRunTest, OnlyTheTargetFolderItselfIsMade)
{
    set.ZS = {write("src/a.txt")};
    set.edZiel1 = path("medien/usb/Sicherung");
    set.EdZiel2 = path("ersatz");
    run.SaveAusfuehren();
    EXPECT_FALSE(fs::exists(test::fsPath(path("medien"))));
    EXPECT_TRUE(run.outcome().usedReplacement);
    EXPECT_EQ(filesBelow("ersatz").size(), 1u);
}

#ifdef __linux__
// The same with a real mount: the store on a tmpfs mounted at the target,
// then unmounted, leaving the empty mount point.
TEST_F(BackupRunTest, UnmountedDriveLeavesTheMountPointAlone)
{
    const std::string mountPoint = path("mnt");
    fs::create_directories(mountPoint);
    if (::mount("tessaro-test", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
    set.ZS = {path("src")};
    write("src/a.txt");
    set.edZiel1 = mountPoint;
    set.EdZiel2 = path("ersatz");
    run.SaveAusfuehren();
    const bool firstSaved = run.outcome().end == RunEnd::Completed && !run.outcome().usedReplacement;
    EXPECT_FALSE(filesBelow("mnt").empty());
    ASSERT_EQ(::umount(mountPoint.c_str()), 0) << std::strerror(errno);
    ASSERT_TRUE(firstSaved);

    write("src/a.txt", "neu");
    set.EdZul = "-----";
    run.SaveAusfuehren();

    EXPECT_TRUE(fs::is_empty(mountPoint));
    EXPECT_TRUE(run.outcome().usedReplacement);
    EXPECT_EQ(run.outcome().end, RunEnd::Completed);
    EXPECT_EQ(filesBelow("ersatz").size(), 1u);
}
#endif

}  // namespace

namespace {

// The fault: the run rewrote the whole set at its end from the copy it read
// at its start, so a new source folder and a new key saved while it worked
// were undone. The run changes "Last=" only, on the file as it is then.
TEST_F(BackupRunTest, SetSavedDuringTheRunIsNotReverted)
{
    write("src/a.txt");
    set.ZS = {path("src")};
    ASSERT_TRUE(Writeini(set, fields.Edit1));
    BackupSet edited = set;
    edited.ZS.push_back(path("neu"));
    edited.eschlussel = "neuer Schlüssel";
    host.onPump = [&](int n) {
        if (n == 1) {
            ASSERT_TRUE(Writeini(edited, fields.Edit1));  // "speichern" meanwhile
        }
    };

    run.SaveAusfuehren();

    BackupSet after;
    ASSERT_TRUE(Readini(after, fields.Edit1));
    EXPECT_EQ(after.ZS, edited.ZS);
    EXPECT_EQ(after.eschlussel, "neuer Schlüssel");
    EXPECT_EQ(after.EdZul, kStamp);
}

}  // namespace

namespace {

// The fault: a drive pulled during a run had its store re-made on the disk
// below the mount point, and the run wrote on there (480-1,248 files). A
// store that vanishes mid-run ends the run with errors; nothing is written
// where it was, nor anywhere else.
TEST_F(BackupRunTest, StoreVanishingMidRunEndsTheRunAndWritesNothingElsewhere)
{
    if (test::kWindows)
        GTEST_SKIP() << "the run holds its lock file open in the store root, which Windows then cannot remove";
    for (int d = 0; d < 6; ++d)
        for (int f = 0; f < 8; ++f)
            write("src/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt");
    set.ZS = {path("src")};
    fs::create_directories(test::fsPath(path("usb")));
    set.edZiel1 = path("usb/Sicherung");
    struct Case {
        const char* name;
        bool keepMountPoint;
        int workers;
    };
    int later = 0;  // each run's sources are newer than the last's
    for (const Case c : {Case{"gone", false, 1}, Case{"empty mount point", true, 1}, Case{"gone", false, 4},
                         Case{"empty mount point", true, 4}}) {
        SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.workers));
        fs::remove_all(test::fsPath(path("usb/Sicherung")));
        fs::remove(test::fsPath(setStatusPath(fields.Edit1)));
        run.setWorkers(c.workers);
        host.onPump = nullptr;
        set.EdZul = "-----";
        run.SaveAusfuehren();
        ASSERT_EQ(run.outcome().end, RunEnd::Completed);

        for (int d = 0; d < 6; ++d)
            for (int f = 0; f < 8; ++f)
                test::setFileTime(write("src/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "neu"),
                                  toLocal(std::time(nullptr) + 3600 * ++later + 2 * d));
        host.pumps = 0;
        host.onPump = [&](int n) {
            if (n != 6)
                return;
            fs::remove_all(test::fsPath(path("usb/Sicherung")));  // the drive is pulled
            if (c.keepMountPoint)
                fs::create_directories(test::fsPath(path("usb/Sicherung")));
        };
        log.clear();
        set.EdZul = "-----";
        run.SaveAusfuehren();

        EXPECT_EQ(run.outcome().end, RunEnd::CompletedWithErrors);
        EXPECT_FALSE(run.outcome().saved);
        EXPECT_EQ(fs::exists(test::fsPath(path("usb/Sicherung"))), c.keepMountPoint);
        EXPECT_TRUE(filesBelow("usb").empty()) << ::testing::PrintToString(filesBelow("usb"));
        const auto lines = loggedLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), runtext::kStoreVanished + set.edZiel1), lines.end())
            << ::testing::PrintToString(lines);
        EXPECT_NE(std::find(lines.begin(), lines.end(), runtext::kPurgeSkippedLost), lines.end());
        // Still on record: the next run does not start afresh there.
        EXPECT_TRUE(storeHeldData(*readSetStatus(fields.Edit1), TargetSlot::Target, set.edZiel1));
    }
}

}  // namespace

namespace {

// "Last=" takes every run's end; the status keeps the end of the last run
// that saved, which a run without a usable target or a stopped run leaves.
TEST_F(BackupRunTest, StatusKeepsTheLastRunThatSaved)
{
    write("src/a.txt");
    set.ZS = {path("src")};
    run.SaveAusfuehren();
    ASSERT_TRUE(run.outcome().saved);
    EXPECT_EQ(lastSavedRun(*readSetStatus(fields.Edit1)), kStamp);

    clock.set({2019, 3, 6, 7, 30, 5});
    set.edZiel1 = path("fehlt/ganz/Sicherung");
    run.SaveAusfuehren();
    EXPECT_FALSE(run.outcome().saved);
    EXPECT_EQ(set.EdZul, "06.03.2019 07:30:05");
    EXPECT_EQ(lastSavedRun(*readSetStatus(fields.Edit1)), kStamp);

    clock.set({2019, 3, 7, 7, 30, 5});
    set.edZiel1 = path("store");
    host.onPump = [this](int) { fields.abortRequested = true; };
    run.SaveAusfuehren();
    EXPECT_EQ(run.outcome().end, RunEnd::AbortedByUser);
    EXPECT_EQ(lastSavedRun(*readSetStatus(fields.Edit1)), kStamp);

    // A status that does not know the last run that saved yet takes the
    // set's stamp from before the run.
    fs::remove(test::fsPath(setStatusPath(fields.Edit1)));
    set.EdZul = "01.03.2019 07:00:00";
    run.SaveAusfuehren();
    EXPECT_EQ(lastSavedRun(*readSetStatus(fields.Edit1)), "01.03.2019 07:00:00");
}

// The last result of every run that started is in the status file, read
// afresh as after a restart of the program, and the run's log ends with
// its one summary line.
TEST_F(BackupRunTest, LastResultIsKeptBesideTheSetAndTheLogEndsWithASummary)
{
    write("src/a.txt", "12345");
    write("src/b.txt", "1234567");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        LastOutcome outcome;
        std::uint64_t errors;
        std::uint64_t files;
        std::uint64_t bytes;
        std::string summary;
    };
    const Case cases[] = {
        {"everything saved", [&] { set.ZS = {path("src")}; }, LastOutcome::Saved, 0, 2, 12,
         "Zusammenfassung: 2 Dateien gesichert, 12 Bytes gelesen, "},
        {"one entry missing", [&] { set.ZS = {path("src"), path("fehlt")}; }, LastOutcome::SavedWithErrors, 1, 0, 0,
         "Zusammenfassung: 0 Dateien gesichert, 0 Bytes gelesen, 0 Bytes geschrieben, 1 Fehler, Dauer 0 s"},
        {"no usable target", [&] { set.edZiel1 = path("fehlt/ganz/Sicherung"); }, LastOutcome::Failed, 0, 0, 0,
         "Zusammenfassung: 0 Dateien gesichert, 0 Bytes gelesen, 0 Bytes geschrieben, 1 Fehler, Dauer 0 s"},
        {"aborted", [&] {
             set.edZiel1 = path("store");
             write("src/c.txt", "neu");
             host.onPump = [this](int) { fields.abortRequested = true; };
         },
         LastOutcome::Aborted, 0, 0, 0, "Zusammenfassung: 0 Dateien gesichert"},
    };
    int day = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        clock.set({2019, 3, day++, 7, 30, 5});
        run.SaveAusfuehren();
        auto status = readSetStatus(fields.Edit1);
        ASSERT_TRUE(status);
        const LastResult r = lastResult(*status);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.files, c.files);
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_EQ(r.end, clock.now());
        EXPECT_EQ(formatGerman(r.start), fields.savestartZeit);
        EXPECT_EQ(log.lines().back().rfind(c.summary, 0), 0u) << log.lines().back();
        EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                                [](const std::string& l) { return l.rfind(resulttext::kSummary, 0) == 0; }),
                  day - 5);
    }
    // The failed run keeps its reason; the store's bytes are counted.
    clock.set({2019, 3, 20, 7, 30, 5});
    host.onPump = nullptr;
    set.edZiel1 = path("fehlt/ganz/Sicherung");
    run.SaveAusfuehren();
    EXPECT_EQ(lastResultText(lastResult(*readSetStatus(fields.Edit1))),
              "20.03.2019 07:30 \u2013 fehlgeschlagen: kein benutzbares Ziellaufwerk");
    set.edZiel1 = path("store");
    write("src/d.txt", std::string(3000, 'x'));
    run.SaveAusfuehren();
    EXPECT_EQ(run.outcome().bytesRead, 3003u);  // d.txt, and c.txt left by the aborted run
    EXPECT_GT(run.outcome().bytesWritten, 0u);
    EXPECT_LT(run.outcome().bytesWritten, 3000u);  // deflated
}

// With a host that shows progress, the SAVE step reports files and bytes
// examined of the totals counted ahead, and at its end all of them.
TEST_F(BackupRunTest, SaveProgressAgainstTheCountedTotals)
{
    struct ProgressHost : RecordingHost {
        std::vector<SaveProgress> seen;
        int cleared = 0;
        bool showsSaveProgress() const override { return true; }
        void setSaveProgress(const SaveProgress& p) override { seen.push_back(p); }
        void clearSaveProgress() override { ++cleared; }
    } progressHost;
    BackupRun progressRun(set, fields, log, progressHost, clock);
    progressRun.lowerPriority = [] {};
    write("src/a.txt", std::string(100, 'a'));
    write("src/Ordner/b.txt", std::string(2000, 'b'));
    write("src/Ordner/c.tmp", std::string(50, 'c'));  // excluded
    set.ZS = {path("src"), write("einzeln.txt", std::string(10, 'e'))};

    for (int day : {5, 6}) {  // a first run, then one without changes
        SCOPED_TRACE(day);
        progressHost.seen.clear();
        clock.set({2019, 3, day, 7, 30, 5});
        progressRun.SaveAusfuehren();
        ASSERT_FALSE(progressHost.seen.empty());
        const SaveProgress& last = progressHost.seen.back();
        EXPECT_TRUE(last.finished);
        EXPECT_TRUE(last.totalKnown);
        EXPECT_EQ(last.filesTotal, 3u);
        EXPECT_EQ(last.bytesTotal, 2110u);
        EXPECT_EQ(last.filesDone, 3u);
        EXPECT_EQ(last.bytesDone, 2110u);
        EXPECT_EQ(saveProgressText(last), "3 von 3 Dateien, 2,1 kB von 2,1 kB, 100 %");
        for (const SaveProgress& p : progressHost.seen)
            EXPECT_LE(p.filesDone, 3u);
        EXPECT_EQ(progressHost.cleared, day - 4);
    }
    // The walk's figures are kept for the next run's estimate.
    const auto walked = walkTotals(*readSetStatus(fields.Edit1));
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->files, 3u);
    EXPECT_EQ(walked->bytes, 2110u);
    // A host that shows no progress gets no count.
    EXPECT_FALSE(host.showsSaveProgress());
}

TEST(SaveProgress, FractionAndTimeLeft)
{
    struct Case {
        std::uint64_t files, bytes, filesTotal, bytesTotal;
        bool known;
        double elapsed;
        int percent;
        long left;
        const char* text;
    };
    const Case cases[] = {
        {10, 1000, 40, 1000, false, 5, 0, -1, "10 Dateien, 1,0 kB (gezählt: 40 Dateien, 1,0 kB)"},
        {10, 500, 40, 1000, true, 1, 37, -1, "10 von 40 Dateien, 500 Bytes von 1,0 kB, 37 %"},
        {10, 500, 40, 1000, true, 15, 37, 25, "10 von 40 Dateien, 500 Bytes von 1,0 kB, 37 %, noch 25 s"},
        {1, 0, 1, 0, true, 3, 99, 0, "1 von 1 Datei, 0 Bytes von 0 Bytes, 99 %, noch 0 s"},
        {50, 2000, 40, 1000, true, 10, 99, 0, "50 von 40 Dateien, 2,0 kB von 1,0 kB, 99 %, noch 0 s"},  // more than counted
        {0, 0, 0, 0, true, 10, 99, 0, "0 von 0 Dateien, 0 Bytes von 0 Bytes, 99 %, noch 0 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SaveProgress p = saveProgressOf(c.files, c.bytes, c.filesTotal, c.bytesTotal, c.known, c.elapsed);
        EXPECT_EQ(p.percent, c.percent);
        EXPECT_EQ(p.secondsLeft, c.left);
        EXPECT_EQ(saveProgressText(p), c.text);
    }
    SaveProgress estimated = saveProgressOf(10, 500, 40, 1000, true, 1);
    estimated.bytesEstimated = true;
    EXPECT_EQ(saveProgressText(estimated), "10 von 40 Dateien, 500 Bytes von ca. 1,0 kB, 37 %");
}

// A run refused for its key is a failed run on record.
TEST_F(BackupRunTest, KeyRefusalIsTheLastResult)
{
    set.eschlussel = "\xC4\x80\xC4\x80";
    run.SaveAusfuehren();
    const LastResult r = lastResult(*readSetStatus(fields.Edit1));
    EXPECT_EQ(r.outcome, LastOutcome::Failed);
    EXPECT_FALSE(r.reason.empty());
}

}  // namespace
