// The set's status file: one read/modify/write path that keeps every key,
// the keys of the runs, and the decision on a target folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "run/set_status.h"
#include "run/target_choice.h"
#include "store/store_root.h"
#include "tests/support/test_host.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

class SetStatusTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = test::slashes(test::makeTempDir("tessaro-status"));
        ASSERT_FALSE(dir.empty());
        setFile = dir + "/Buero.set";
    }
    void TearDown() override { fs::remove_all(test::fsPath(dir)); }

    std::string dir;
    std::string setFile;
};

// A file of an older version (only the warning's keys, a key of some other
// part): every update keeps what it does not change, in order.
TEST_F(SetStatusTest, UpdatesKeepTheOtherKeys)
{
    test::writeBytes(setStatusPath(setFile),
                     "[Status]\r\nErfolg=01.12.2026 10:00:00\r\nSeit=30.11.2026 08:00:00\r\nLetzterLauf=fremd\r\n");
    ASSERT_TRUE(updateSetStatus(setFile, [](SetStatus& s) {
        setLastSavedRun(s, "02.12.2026 07:00:00");
        setStoreHeldData(s, TargetSlot::Target, "/media/usb/Sicherung Ä", true);
    }));
    ASSERT_TRUE(updateSetStatus(setFile, [](SetStatus& s) { setReportMailRecord(s, false, "Zeile 1\nZeile 2"); }));

    EXPECT_EQ(test::readBytes(setStatusPath(setFile)),
              "[Status]\r\nErfolg=01.12.2026 10:00:00\r\nSeit=30.11.2026 08:00:00\r\nLetzterLauf=fremd\r\n"
              "Gesichert=02.12.2026 07:00:00\r\nZiel=/media/usb/Sicherung Ä\r\nMail=0\r\n"
              "MailFehler=Zeile 1 Zeile 2\r\n");
    auto read = readSetStatus(setFile);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->date("erfolg"), (LocalDateTime{2026, 12, 1, 10, 0, 0}));
    EXPECT_EQ(lastSavedRun(*read), "02.12.2026 07:00:00");
    EXPECT_TRUE(storeHeldData(*read, TargetSlot::Target, "/media/usb/Sicherung Ä"));
    EXPECT_FALSE(storeHeldData(*read, TargetSlot::Replacement, "/media/usb/Sicherung Ä"));
    EXPECT_FALSE(storeHeldData(*read, TargetSlot::Target, "/media/usb/anders"));
    const ReportMailRecord mail = reportMailRecord(*read);
    EXPECT_TRUE(mail.known);
    EXPECT_FALSE(mail.delivered);

    // An empty store forgets its own path only; delivery clears the reason.
    ASSERT_TRUE(updateSetStatus(setFile, [](SetStatus& s) {
        setStoreHeldData(s, TargetSlot::Target, "/media/usb/anders", false);
        setReportMailRecord(s, true, "");
    }));
    read = readSetStatus(setFile);
    EXPECT_TRUE(storeHeldData(*read, TargetSlot::Target, "/media/usb/Sicherung Ä"));
    EXPECT_EQ(read->get("MailFehler"), std::nullopt);
    ASSERT_TRUE(updateSetStatus(setFile,
                                [](SetStatus& s) { setStoreHeldData(s, TargetSlot::Target, "/media/usb/Sicherung Ä", false); }));
    EXPECT_FALSE(storeHeldData(*readSetStatus(setFile), TargetSlot::Target, "/media/usb/Sicherung Ä"));
}

// The decisions on "the day's backup" take the last run that saved; a set
// whose status does not record one yet goes by its "Last=".
TEST_F(SetStatusTest, LastSavedStampFallsBackToTheSetsStamp)
{
    EXPECT_EQ(lastSavedStamp(setFile, "05.12.2026 07:00:00"), "05.12.2026 07:00:00");
    ASSERT_TRUE(updateSetStatus(setFile, [](SetStatus& s) { s.set("Seit", "01.12.2026 00:00:00"); }));
    EXPECT_EQ(lastSavedStamp(setFile, "05.12.2026 07:00:00"), "05.12.2026 07:00:00");
    ASSERT_TRUE(updateSetStatus(setFile, [](SetStatus& s) { setLastSavedRun(s, ""); }));
    EXPECT_EQ(lastSavedStamp(setFile, "05.12.2026 07:00:00"), "-----");
    EXPECT_EQ(lastSavedStamp("", "05.12.2026 07:00:00"), "05.12.2026 07:00:00");
}

TEST(TargetChoice, Verdicts)
{
    struct Case {
        const char* name;
        TargetFacts facts;
        TargetVerdict verdict;
    };
    const auto facts = [](bool absolute, FileKind kind, bool parent, bool holds, bool heldBefore) {
        TargetFacts f;
        f.absolute = absolute;
        f.kind = kind;
        f.parentIsFolder = parent;
        f.holdsData = holds;
        f.heldDataBefore = heldBefore;
        return f;
    };
    const Case cases[] = {
        {"existing folder", facts(true, FileKind::Directory, true, false, false), TargetVerdict::Usable},
        {"store still there", facts(true, FileKind::Directory, true, true, true), TargetVerdict::Usable},
        {"empty mount point", facts(true, FileKind::Directory, true, false, true), TargetVerdict::StoreEmpty},
        {"new, parent there", facts(true, FileKind::Missing, true, false, false), TargetVerdict::Create},
        {"new, parent missing", facts(true, FileKind::Missing, false, false, false), TargetVerdict::NoParent},
        {"store gone, parent there", facts(true, FileKind::Missing, true, false, true), TargetVerdict::StoreMissing},
        {"a file", facts(true, FileKind::File, true, false, false), TargetVerdict::NotAFolder},
        {"relative", facts(false, FileKind::Missing, true, false, false), TargetVerdict::NotAbsolute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judgeTarget(c.facts), c.verdict);
        const bool usable = c.verdict == TargetVerdict::Usable || c.verdict == TargetVerdict::Create;
        EXPECT_EQ(targetVerdictReason(c.verdict).empty(), usable);
    }
}

// The lock file and a leftover of an interrupted write are no data; the
// "¯" tree of a root with a blank is.
TEST_F(SetStatusTest, WhatCountsAsDataInAStore)
{
    const std::string root = dir + "/Meine Sicherung";
    fs::create_directories(test::fsPath(root));
    EXPECT_FALSE(StoreHoldsData(root));
    test::writeBytes(root + "/.tessaro-lock", "");
    test::writeBytes(root + "/x.tessaro-part", "");
    EXPECT_FALSE(StoreHoldsData(root));
    fs::create_directories(test::fsPath(dir + "/Meine\u00AFSicherung/$"));
    EXPECT_TRUE(StoreHoldsData(root));
}

}  // namespace
