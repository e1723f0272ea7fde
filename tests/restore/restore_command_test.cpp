// "Zurückladen" without its window: the checks before the walk, the log
// frame, the abort flag, and backup -> restore round trips in every mode.

#include "restore/restore_command.h"

#include "restore_fixture.h"

namespace tessaro::restore_test {
namespace {

// A host that records what the window would show.
class RecordingHost : public RestoreHost {
public:
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void showError(const std::string& text) override { errors.push_back(text); }
    void showLogPage() override { ++logPageShown; }
    void setBusyCursor(bool busy) override { busyCursor = busy; }
    void pump() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }
    bool askReplace(const std::string& text, const std::string&) override
    {
        questions.push_back(text);
        return answer;
    }

    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::string> questions;
    int logPageShown = 0;
    int pumps = 0;
    bool busyCursor = false;
    bool answer = false;
    std::function<void()> onPump;
};

class ZurueckladenTest : public RestoreFixture {
protected:
    RestoreOutcome click() { return Button2Click(page, fields, log, host); }

    RestorePage page;
    RestoreFields fields;
    RecordingHost host;
};

TEST_F(ZurueckladenTest, RefusedBeforeAnything)
{
    writeVersion(m_store + "/ohne/a.txt.00001.bkz", "x", {2024, 5, 1, 10, 0, 0});
    writeVersion(storeOf(m_src) + "/a.txt.00001.bkz", "x", {2024, 5, 1, 10, 0, 0});
    const struct {
        const char* what;
        std::string root;
        std::string zieldir;
        const char* message;
    } cases[] = {
        {"store folder without \"$\"", m_store + "/ohne", m_new, "Kein Backup-Pfad. Bitte neu wählen!"},
        // Not to the source paths the user chose not to touch.
        {"new folder chosen but empty", storeOf(m_src), "", "Kein Zielverzeichnis. Bitte neu wählen!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.messages.clear();
        log.lines = {"vom letzten Mal"};
        page.StartDir = c.root;
        page.Art = 1;
        page.Zieldir = c.zieldir;

        EXPECT_EQ(click().end, RestoreOutcome::End::Refused);
        EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(host.logPageShown, 0);
        EXPECT_TRUE(treeOf(m_new).empty());
        EXPECT_FALSE(exists(m_src + "/a.txt"));
    }
}

TEST_F(ZurueckladenTest, UnreadableMomentEndsWithFertigAndTheErrorMessage)
{
    const std::string store = storeOf(m_src);
    writeVersion(store + "/a.txt.00001.bkz", "x", {2024, 5, 1, 10, 0, 0});
    page.StartDir = store;
    page.Version = kVersionUpTo;
    page.Erldat = "32.05.2024";
    page.Erltime = "23:59";

    EXPECT_EQ(click().end, RestoreOutcome::End::BadMoment);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start", "fertig"}));
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_FALSE(host.busyCursor);
    EXPECT_FALSE(exists(m_src + "/a.txt"));
}

// The flag left from before is cleared at the start; set during the walk, it
// stops after the entry at hand at every folder level.
TEST_F(ZurueckladenTest, AbortStopsTheWalkAfterTheEntryAtHand)
{
    // One worker: the walk stops after the entry at hand. (With several,
    // the entries already handed to the workers are finished too; see
    // RestoreEngineTest.SeveralWorkers*.)
    struct OneWorker {
        OneWorker() { test::setEnv("TESSARO_WORKERS", "1"); }
        ~OneWorker() { test::unsetEnv("TESSARO_WORKERS"); }
    } oneWorker;
    const std::string store = storeOf(m_src);
    const LocalDateTime t{2024, 5, 1, 10, 0, 0};
    for (const char* name : {"A/1.txt", "A/2.txt", "B/3.txt", "c.txt"})
        writeVersion(store + "/" + name + ".00001.bkz", name, t);
    page.StartDir = store;
    fields.abortRequested = true;  // left over from an earlier action
    host.onPump = [&] {
        if (log.lines.size() == 2)  // "start" and the first entry
            fields.abortRequested = true;
        // A second click from the pump is refused.
        EXPECT_EQ(Button2Click(page, fields, log, host).end, RestoreOutcome::End::Busy);
    };

    const RestoreOutcome o = click();

    EXPECT_EQ(o.end, RestoreOutcome::End::Aborted);
    EXPECT_EQ(o.seriesRestored, 1u);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "start");
    EXPECT_EQ(log.lines[1].rfind(store + "/A/1.txt.00001.bkz--->   ", 0), 0u);
    EXPECT_EQ(log.lines[2], "fertig");
    EXPECT_EQ(treeOf(m_src).size(), 1u);
    EXPECT_FALSE(fields.restoreInProgress);
    // The next click starts afresh.
    host.onPump = nullptr;
    EXPECT_EQ(click().end, RestoreOutcome::End::Completed);
    EXPECT_EQ(treeOf(m_src).size(), 4u);
}

// ---- round trips ----

// A generated tree saved three times with changes in between: state 1, then
// a third of the files changed and files added (state 2), then another part
// changed (state 3). Every restore mode gives back one exact state.
class RoundTripTest : public ZurueckladenTest {
protected:
    void SetUp() override
    {
        ZurueckladenTest::SetUp();
        std::mt19937 gen(11);
        const char* folders[] = {"", "Briefe 2024/", "Briefe 2024/tief/", "Bilder/", ".versteckt/"};
        const char* names[] = {"a.txt", "b c.dat", "M\xC3\xBCller.doc", ".rc", "leer", "x.y.z"};
        for (int i = 0; i < 30; ++i) {
            const std::string rel = std::string(folders[i % 5]) + std::to_string(i) + "_" + names[i % 6];
            const std::size_t size = i % 6 == 4 ? 0 : gen() % (i % 3 == 0 ? 150000 : 3000);
            states[0][rel] = {randomBytes(size, static_cast<unsigned>(i)), dateFor(kDay1, i)};
        }
        states[1] = states[0];
        for (auto& [rel, f] : states[1])
            if (std::hash<std::string>{}(rel) % 3 == 0)
                f = {f.bytes + "zweite Fassung", dateFor(kDay2, static_cast<int>(rel.size()))};
        states[1]["Neu hinzu/n.txt"] = {"erst in Stand 2", dateFor(kDay2, 1)};
        states[2] = states[1];
        for (auto& [rel, f] : states[2])
            if (std::hash<std::string>{}(rel) % 2 == 0)
                f = {randomBytes(500, 99), dateFor(kDay3, static_cast<int>(rel.size()))};

        for (const Tree& s : states) {
            std::filesystem::remove_all(m_src);
            plant(m_src, s);
            backup(m_src, kKey);
        }
    }
    static LocalDateTime dateFor(LocalDateTime day, int i)
    {
        day.minute = i % 60;
        day.second = (i * 2) % 60;  // even: the store keeps 2-second dates
        return day;
    }
    // The first state a file appeared in.
    Tree firstStates() const
    {
        Tree t = states[2];
        for (int s = 2; s >= 0; --s)
            for (const auto& [rel, f] : states[s])
                t[rel] = f;
        return t;
    }

    static constexpr LocalDateTime kDay1{2024, 3, 1, 8, 0, 0};
    static constexpr LocalDateTime kDay2{2024, 4, 1, 8, 0, 0};
    static constexpr LocalDateTime kDay3{2024, 5, 1, 8, 0, 0};
    Tree states[3];
};

TEST_F(RoundTripTest, EveryModeBelowANewFolder)
{
    ASSERT_NE(states[0], states[1]);
    ASSERT_NE(states[1], states[2]);
    // Up to 1 April 08:15: files changed in the second backup before that
    // time come back in their second state, those changed after it in their
    // first.
    Tree perFile = states[1];
    for (auto& [rel, f] : perFile)
        if (f.date >= LocalDateTime{2024, 4, 1, 8, 15, 0} && states[0].count(rel))
            f = states[0].at(rel);
    ASSERT_NE(perFile, states[1]);
    ASSERT_NE(perFile, firstStates());
    struct Case {
        const char* what;
        int version;
        const char* erldat;
        const char* erltime;
        Tree expected;
    };
    const Case cases[] = {
        {"first version", kVersionFirst, "", "", firstStates()},
        {"up to a moment between the second and third backup", kVersionUpTo, "15.04.2024", "12:00", states[1]},
        {"up to a moment among the second backup's dates: chosen file by file", kVersionUpTo, "01.04.2024", "08:15",
         perFile},
        {"newest version", kVersionNewest, "", "", states[2]},
    };
    page.StartDir = storeOf(m_src);
    page.Art = 1;
    page.eschlussel = kKey;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_new);
        page.Zieldir = m_new;  // without a trailing separator
        page.Version = c.version;
        page.Erldat = c.erldat;
        page.Erltime = c.erltime;

        const RestoreOutcome o = click();

        EXPECT_TRUE(o.everythingRestored());
        EXPECT_EQ(o.seriesRestored, c.expected.size());
        EXPECT_EQ(treeOf(m_new), c.expected);
    }
}

TEST_F(RoundTripTest, NewestToTheSourcePathsReplacingWithoutAsking)
{
    // Half of the files damaged in place, the rest missing.
    std::filesystem::remove_all(m_src);
    int i = 0;
    for (const auto& [rel, f] : states[0])
        if (i++ % 2 == 0)
            writeFile(m_src + "/" + rel, "beschädigt", {2024, 6, 1, 0, 0, 0});
    page.StartDir = storeOf(m_src);
    page.eschlussel = kKey;
    page.frag = false;

    EXPECT_TRUE(click().everythingRestored());
    EXPECT_EQ(treeOf(m_src), states[2]);
    EXPECT_TRUE(host.questions.empty());
}

}  // namespace
}  // namespace tessaro::restore_test
