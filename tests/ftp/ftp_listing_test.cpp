// The listing parser, by a table of lines as real servers write them.

#include <gtest/gtest.h>

#include "ftp/ftp_listing.h"

namespace tessaro {
namespace {

// One listing line and what the parser must make of it. When `entry` is false, the name, type,
// size and date are never compared.
struct ListCase {
    const char* what;
    const char* line;
    bool entry;
    const char* name;
    FtpEntryType type;
    std::uint64_t size;
    LocalDateTime date;
};

// "Now" for the year-less dates: 10.01.2026 12:00.
const LocalDateTime kNow{2026, 1, 10, 12, 0, 0};

// The table covers Unix long listings (with or without a group column, day padded with a blank,
// year or time of day) and IIS lines (two- or four-digit year, AM/PM or 24-hour clock), plus lines
// that must give no entry. Names keep inner and leading blanks, and a link keeps only the part
// before " -> ".
const ListCase kCases[] = {
    {"pyftpdlib, recent", "-rw-r--r--   1 tester   tester       1234 Dec 16 08:13 brief.doc.00001.bkz", true,
     "brief.doc.00001.bkz", FtpEntryType::File, 1234, {2025, 12, 16, 8, 13, 0}},
    {"pyftpdlib, older than six months", "drwxr-xr-x   2 tester   tester       4096 Jan 05  2024 Daten", true,
     "Daten", FtpEntryType::Directory, 4096, {2024, 1, 5, 0, 0, 0}},
    {"vsftpd, numeric owner", "-rw-r--r--    1 1000     1000     5368709120 Jan 09 23:59 big.iso", true, "big.iso",
     FtpEntryType::File, 5368709120ull, {2026, 1, 9, 23, 59, 0}},
    {"pure-ftpd, day padded with a blank", "-rw-r--r--    1 tester     tester            17 Dec  6 08:13 x.txt", true,
     "x.txt", FtpEntryType::File, 17, {2025, 12, 6, 8, 13, 0}},
    {"name with blanks and umlauts", "-rw-r--r-- 1 u g 3 Jan 02 10:00 Übergröße äöüß.bkz", true,
     "Übergröße äöüß.bkz", FtpEntryType::File, 3, {2026, 1, 2, 10, 0, 0}},
    {"name with a leading blank", "-rw-r--r-- 1 u g 3 Jan 02 10:00  lead.txt", true, " lead.txt",
     FtpEntryType::File, 3, {2026, 1, 2, 10, 0, 0}},
    {"name with store markers", "drwxr-xr-x 2 u g 0 Jan 02 10:00 $$srv", true, "$$srv", FtpEntryType::Directory, 0,
     {2026, 1, 2, 10, 0, 0}},
    {"symbolic link", "lrwxrwxrwx 1 u g 7 Jan 02 10:00 link -> target", true, "link", FtpEntryType::Other, 7,
     {2026, 1, 2, 10, 0, 0}},
    {"no group column", "-rw-r--r-- 1 ftp 1234 Dec 16 08:13 x", true, "x", FtpEntryType::File, 1234,
     {2025, 12, 16, 8, 13, 0}},
    {"owner named like a month", "-rw-r--r-- 1 Dec grp 99 Jan 05  2024 x", true, "x", FtpEntryType::File, 99,
     {2024, 1, 5, 0, 0, 0}},
    {"date-like name", "-rw-r--r-- 1 u g 9 Dec 16 08:13 Jan 12 2020 x", true, "Jan 12 2020 x", FtpEntryType::File,
     9, {2025, 12, 16, 8, 13, 0}},
    {"trailing CR", "-rw-r--r-- 1 u g 1 Dec 16 08:13 cr.txt\r", true, "cr.txt", FtpEntryType::File, 1,
     {2025, 12, 16, 8, 13, 0}},
    {"ACL mark after the mode", "-rw-r--r--+ 1 u g 1 Dec 16 08:13 acl", true, "acl", FtpEntryType::File, 1,
     {2025, 12, 16, 8, 13, 0}},
    {"less than a day ahead: this year", "-rw-r--r-- 1 u g 1 Jan 11 11:00 soon", true, "soon", FtpEntryType::File, 1,
     {2026, 1, 11, 11, 0, 0}},
    {"more than a day ahead: last year", "-rw-r--r-- 1 u g 1 Jan 12 12:00 old", true, "old", FtpEntryType::File, 1,
     {2025, 1, 12, 12, 0, 0}},
    {"IIS directory", "12-16-25  08:13AM       <DIR>          Daten", true, "Daten", FtpEntryType::Directory, 0,
     {2025, 12, 16, 8, 13, 0}},
    {"IIS file, four-digit year, PM", "01-05-2026  02:30PM                 1234 brief doc.txt", true,
     "brief doc.txt", FtpEntryType::File, 1234, {2026, 1, 5, 14, 30, 0}},
    {"IIS 24-hour clock", "12-16-25  20:13                 12 x", true, "x", FtpEntryType::File, 12,
     {2025, 12, 16, 20, 13, 0}},
    {"IIS just after midnight", "12-16-25  12:05AM 5 m", true, "m", FtpEntryType::File, 5, {2025, 12, 16, 0, 5, 0}},
    {"total line", "total 12", false, "", FtpEntryType::File, 0, {}},
    {"empty line", "", false, "", FtpEntryType::File, 0, {}},
    {"free text", "226 Transfer complete", false, "", FtpEntryType::File, 0, {}},
    {"impossible date", "-rw-r--r-- 1 u g 1 Feb 30  2024 x", false, "", FtpEntryType::File, 0, {}},
    {"no name", "-rw-r--r-- 1 u g 1 Dec 16 08:13", false, "", FtpEntryType::File, 0, {}},
};

TEST(FtpListing, ParsesRealWorldLines)
{
    // Every case is parsed against the same kNow, so the expected years of the year-less dates
    // hold only for that moment. Jan 11 11:00 is under a day ahead and stays 2026; Jan 12 12:00 is
    // more than a day ahead and falls back to 2025.
    for (const ListCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto e = parseListLine(c.line, kNow);
        // ASSERT ends the whole test at the first line whose presence is wrong, so later cases are
        // not reached.
        ASSERT_EQ(e.has_value(), c.entry);
        if (!c.entry)
            continue;
        EXPECT_EQ(e->name, c.name);
        EXPECT_EQ(e->type, c.type);
        EXPECT_EQ(e->size, c.size);
        // A date given with a year but no time of day is expected at midnight: "Jan 05  2024"
        // becomes 2024-01-05 00:00:00.
        EXPECT_EQ(e->modified, c.date);
    }
}

TEST(FtpListing, LeapDayWithoutYearGoesBackToALeapYear)
{
    // On 1 March 2025 there is no Feb 29 in the current year, so the date goes back to 2024, the
    // last leap year. The table rejects "Feb 30  2024", which has an explicit year.
    const auto e = parseListLine("-rw-r--r-- 1 u g 1 Feb 29 10:00 leap", {2025, 3, 1, 9, 0, 0});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->modified, (LocalDateTime{2024, 2, 29, 10, 0, 0}));
}

TEST(FtpListing, ListingKeepsEntriesInOrderAndDropsTheRest)
{
    // A total line and a garbage line around two entries. Only the entries survive, in listing
    // order (b before a), not sorted by name.
    const auto entries = parseListing({"total 8", "drwxr-xr-x 2 u g 0 Jan 02 10:00 b",
                                       "-rw-r--r-- 1 u g 1 Jan 02 10:00 a", "garbage"},
                                      kNow);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "b");
    // The "d" in the mode column makes the first entry a directory.
    EXPECT_TRUE(entries[0].isDirectory());
    EXPECT_EQ(entries[1].name, "a");
}

}  // namespace
}  // namespace tessaro
