#include <gtest/gtest.h>

#include <filesystem>

#include "report/run_log.h"
#include "system/file_system.h"
#include "tests/support/test_host.h"

using namespace tessaro;

TEST(RunLog, TimeStamps)
{
    EXPECT_EQ(runLogTimeStamp({2025, 2, 3, 14, 5, 9}), "03.02.2025 14:05:09");
    EXPECT_EQ(runLogTimeStamp({2025, 2, 3, 0, 0, 0}), "03.02.2025");
    EXPECT_EQ(runLogTimeStamp({2025, 2, 3, 0, 0, 1}), "03.02.2025 00:00:01");

    RunLog log;
    log.appendTimed({2025, 2, 3, 14, 5, 9}, " Verbunden");
    EXPECT_EQ(log.lines().back(), "03.02.2025 14:05:09 Verbunden");
}

TEST(RunLog, FullLogRefusesLines)
{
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

TEST(RunLog, SavedInWindows1252WithCrLf)
{
    const std::string dir = test::makeTempDir("tessaro-logtest");
    ASSERT_FALSE(dir.empty());
    const std::string path = joinPath(dir, "set.log");
    RunLog log;
    log.append(banner::kSave);
    log.append("/home/anna/Übung ✓.txt");
    ASSERT_TRUE(log.saveToFile(path));
    EXPECT_EQ(*readWholeFile(path),
              std::string(banner::kSave) + "\r\n/home/anna/\xDC" "bung ?.txt\r\n");
    std::filesystem::remove_all(test::fsPath(dir));
}
