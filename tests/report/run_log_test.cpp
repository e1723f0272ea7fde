/*
 * Checks RunLog: how time stamps are written, how a size limit makes it refuse ordinary lines
 * while banners and time stamps still get in behind a count of the dropped lines, and how it is
 * saved as Windows-1252 with CRLF line ends.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "report/run_log.h"
#include "system/file_system.h"
#include "tests/support/test_host.h"

using namespace tessaro;

TEST(RunLog, TimeStamps)
{
    EXPECT_EQ(runLogTimeStamp({2025, 2, 3, 14, 5, 9}), "03.02.2025 14:05:09");
    // At exactly midnight the time part is left out; one second later it is written again.
    EXPECT_EQ(runLogTimeStamp({2025, 2, 3, 0, 0, 0}), "03.02.2025");
    EXPECT_EQ(runLogTimeStamp({2025, 2, 3, 0, 0, 1}), "03.02.2025 00:00:01");

    RunLog log;
    log.appendTimed({2025, 2, 3, 14, 5, 9}, " Verbunden");
    EXPECT_EQ(log.lines().back(), "03.02.2025 14:05:09 Verbunden");
}

TEST(RunLog, FullLogRefusesLines)
{
    // Each line costs its length plus kLineCharge, so this limit holds exactly two one-character
    // lines and the third is refused.
    RunLog log(2 * (1 + RunLog::kLineCharge));
    log.append("a");
    log.append("b");
    log.append("c");
    EXPECT_EQ(log.lineCount(), 2u);
    log.clear();
    EXPECT_EQ(log.lineCount(), 0u);
    log.append("c");  // room again after clearing
    EXPECT_EQ(log.lineCount(), 1u);
}

// A full log still takes the section banners and time stamps, first with a
// line that says how many lines it could not take.
TEST(RunLog, FullLogKeepsBannersAndCountsDroppedLines)
{
    // Room for three lines of 10 characters: of the seven appended, three are kept and four
    // dropped.
    RunLog log(3 * (10 + RunLog::kLineCharge));
    for (int i = 0; i < 7; ++i)
        log.append("FEHLER " + std::to_string(i) + "xx");  // 10 characters
    EXPECT_EQ(log.lineCount(), 3u);
    EXPECT_EQ(log.droppedLines(), 4u);

    log.appendTimeStamp({2025, 2, 3, 14, 5, 9});
    log.append(banner::kSave);
    log.append("noch eine");  // still refused
    log.append(banner::kPurge);
    const std::vector<std::string> tail(log.lines().begin() + 3, log.lines().end());
    // The first line taken after drops is preceded by a notice with the count since the last
    // notice, 4 here, then 1 for the refused "noch eine"; droppedLines keeps the running total of
    // 5.
    const std::vector<std::string> expected = {
        "Log voll: 4 Zeilen nicht aufgenommen", "03.02.2025 14:05:09", banner::kSave,
        "Log voll: 1 Zeilen nicht aufgenommen", banner::kPurge,
    };
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(log.droppedLines(), 5u);

    log.clear();
    EXPECT_EQ(log.droppedLines(), 0u);
    log.append(banner::kSave);
    EXPECT_EQ(log.lines(), std::vector<std::string>{banner::kSave});
}

TEST(RunLog, SavedInWindows1252WithCrLf)
{
    const std::string dir = test::makeTempDir("tessaro-logtest");
    ASSERT_FALSE(dir.empty());
    const std::string path = joinPath(dir, "set.log");
    RunLog log;
    log.append(banner::kSave);
    log.append("/home/anna/Übung ✓.txt");
    ASSERT_TRUE(log.saveToFile(path));
    // Ü becomes the single byte 0xDC, and the check mark, which Windows-1252 lacks, becomes '?'.
    EXPECT_EQ(*readWholeFile(path),
              std::string(banner::kSave) + "\r\n/home/anna/\xDC" "bung ?.txt\r\n");
    std::filesystem::remove_all(test::fsPath(dir));
}
