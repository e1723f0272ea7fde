#include "sets/ini_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tessaro {
namespace {

TEST(SettingInteger, AcceptsOnlySignAndDecimalDigits)
{
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"-1", -1},
        {"+7", 7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"true", std::nullopt},
        {"1.0", std::nullopt},
        {"0x1", std::nullopt},
        {"$1", std::nullopt},
        {"1 ", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSettingInteger(c.text), c.expected) << '"' << c.text << '"';
}

// One file exercises the lookup rules; each row is one question asked of it.
TEST(IniFile, LookupRules)
{
    const std::string bytes =
        "Orphan=before any section\r\n"
        "[Eins]\r\n"
        "  Key  =   value with = inside   \r\n"
        "key=second of the same key\r\n"
        "Empty=\r\n"
        "no equals sign here\r\n"
        "Flag=true\n"  // LF alone ends a line too
        "Num=-2\r\n"
        "[eins]\r\n"  // a repeated section is not seen
        "Later=hidden\r\n"
        "[SCHL\xDC" "SSEL]\r\n"
        "schl\xDC" "ssel=k\xFC" "hl\r\n"
        "[ Blank ]\r\n"
        "x=1\r\n";
    const IniFile ini = IniFile::parse(bytes);

    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"EINS", "KEY", "value with = inside"},
        {"eins", "key", "value with = inside"},  // first of two keys wins
        {"Eins", "Empty", ""},                   // present but empty is not missing
        {"Eins", "no equals sign here", std::nullopt},
        {"Eins", "Later", std::nullopt},
        {"Eins", "Orphan", std::nullopt},
        {"", "Orphan", std::nullopt},
        {"Zwei", "Key", std::nullopt},
        {"SCHLÜSSEL", "SCHLÜSSEL", "kühl"},
        {"schlÜssel", "SchlÜssel", "kühl"},   // ASCII letters fold, Ü stays
        {"SCHLüSSEL", "SCHLÜSSEL", std::nullopt},  // ü is not Ü
        {" Blank ", "x", "1"},  // the name between the brackets, as written
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.find(c.section, c.key), c.expected) << "[" << c.section << "] " << c.key;

    EXPECT_EQ(ini.readString("Eins", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.readString("Eins", "Empty", "dflt"), "");
    EXPECT_EQ(ini.readInteger("Eins", "Num", 5), -2);
    EXPECT_EQ(ini.readInteger("Eins", "Key", 5), 5);
    EXPECT_TRUE(ini.readBool("Eins", "Flag", true));    // "true" is no integer: default
    EXPECT_FALSE(ini.readBool("Eins", "Flag", false));
    EXPECT_TRUE(ini.readBool("Eins", "Num", false));    // any non-zero integer is on
}

TEST(IniFile, ByteOrderMarkSelectsUtf8AndLinesKeepTheirText)
{
    const IniFile utf8 = IniFile::parse("\xEF\xBB\xBF[SCHLÜSSEL]\r\nSCHLÜSSEL=€ ok ✓\r\n");
    EXPECT_EQ(utf8.encoding(), IniFile::Encoding::Utf8);
    EXPECT_EQ(utf8.readString("schlÜssel", "SCHLÜSSEL", ""), "€ ok ✓");

    // Without the mark the same bytes are Windows-1252: every byte is one
    // character, so the UTF-8 spelling of Ü no longer matches.
    const IniFile ansi = IniFile::parse("[SCHLÜSSEL]\r\nSCHLÜSSEL=x\r\nA=\x80\r\n\r\nlast");
    EXPECT_EQ(ansi.encoding(), IniFile::Encoding::Cp1252);
    EXPECT_EQ(ansi.find("SCHLÜSSEL", "SCHLÜSSEL"), std::nullopt);
    EXPECT_EQ(ansi.lines(),
              (std::vector<std::string>{"[SCHLÃœSSEL]", "SCHLÃœSSEL=x", "A=€", "", "last"}));

    // A final line end does not add an empty line.
    EXPECT_EQ(IniFile::parse("a\r\nb\r\n").lines(), (std::vector<std::string>{"a", "b"}));
}

TEST(IniFile, LoadReportsMissingFile)
{
    test::TempDir dir;
    auto missing = IniFile::load(dir.file("none.ini"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);

    test::writeBytes(dir.file("a.ini"), "[S]\r\nk=v\r\n");
    auto loaded = IniFile::load(dir.file("a.ini"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->readString("s", "K", ""), "v");
}

}  // namespace
}  // namespace tessaro
