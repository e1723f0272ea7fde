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
        {"schlÜssel", "SchlÜssel", "kühl"},
        {"SCHLüSSEL", "schlüssel", "kühl"},  // ü folds to Ü, as on Windows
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

    // Without the mark, bytes that are no valid UTF-8 (here the lone 0x80)
    // are Windows-1252: every byte is one character, so the UTF-8 spelling
    // of Ü no longer matches.
    const IniFile ansi = IniFile::parse("[SCHLÜSSEL]\r\nSCHLÜSSEL=x\r\nA=\x80\r\n\r\nlast");
    EXPECT_EQ(ansi.encoding(), IniFile::Encoding::Cp1252);
    EXPECT_EQ(ansi.find("SCHLÜSSEL", "SCHLÜSSEL"), std::nullopt);
    EXPECT_EQ(ansi.lines(),
              (std::vector<std::string>{"[SCHLÃœSSEL]", "SCHLÃœSSEL=x", "A=€", "", "last"}));

    // A final line end does not add an empty line.
    EXPECT_EQ(IniFile::parse("a\r\nb\r\n").lines(), (std::vector<std::string>{"a", "b"}));
}

// A set saved by an editor as UTF-8 without a byte-order mark: valid UTF-8
// with multi-byte sequences is read as UTF-8 (Windows-1252 text with
// umlauts is practically never valid UTF-8); pure ASCII stays Windows-1252.
TEST(IniFile, ValidUtf8WithoutByteOrderMarkIsReadAsUtf8)
{
    const IniFile utf8 = IniFile::parse("[SCHLÜSSEL]\r\nSCHLÜSSEL=Grüße €\r\n");
    EXPECT_EQ(utf8.encoding(), IniFile::Encoding::Utf8);
    EXPECT_EQ(utf8.readString("SCHLÜSSEL", "SCHLÜSSEL", ""), "Grüße €");

    const IniFile ansi = IniFile::parse("[SCHL\xDCSSEL]\r\nSCHL\xDCSSEL=Gr\xFC\xDF" "e \x80\r\n");
    EXPECT_EQ(ansi.encoding(), IniFile::Encoding::Cp1252);
    EXPECT_EQ(ansi.readString("SCHLÜSSEL", "SCHLÜSSEL", ""), "Grüße €");

    EXPECT_EQ(IniFile::parse("[A]\r\nb=c\r\n").encoding(), IniFile::Encoding::Cp1252);
}

// Names match without regard to case for the letters of Windows-1252, as
// the Windows INI lookup does: a hand-edited "Schlüssel=" is the key.
TEST(IniFile, NamesFoldWindows1252Letters)
{
    const struct {
        const char* file;  // Windows-1252 bytes
        const char* section;
        const char* key;
    } cases[] = {
        {"[SCHL\xDCSSEL]\r\nSchl\xFCssel=v\r\n", "SCHLÜSSEL", "SCHLÜSSEL"},
        {"[schl\xFCssel]\r\nSCHL\xDCSSEL=v\r\n", "SCHLÜSSEL", "SCHLÜSSEL"},
        {"[\xC4\xD6\xDC]\r\n\xE4\xF6\xFC=v\r\n", "äöü", "ÄÖÜ"},
        {"[\xC0\xC9\xDE]\r\n\x8A\x8C\x8E\x9F=v\r\n", "àéþ", "šœžÿ"},
    };
    for (const auto& c : cases) {
        const IniFile ini = IniFile::parse(c.file);
        EXPECT_EQ(ini.readString(c.section, c.key, "-"), "v") << c.file;
    }
    // Letters without a partner in Windows-1252 and other characters still
    // have to match exactly.
    const IniFile ini = IniFile::parse("[S]\r\n\xDF=v\r\n\xD7=w\r\n");
    EXPECT_EQ(ini.readString("S", "SS", "-"), "-");
    EXPECT_EQ(ini.readString("S", "ß", "-"), "v");
    EXPECT_EQ(ini.readString("S", "÷", "-"), "-");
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
