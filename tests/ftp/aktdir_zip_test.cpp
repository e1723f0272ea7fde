// The reader of "Aktdir.zip" (libzip): only the root entry of that name,
// nothing that is no zip archive, nothing beyond the bound.

#include <gtest/gtest.h>
#include <zip.h>

#include "ftp/aktdir_zip.h"
#include "ftp_test_support.h"

namespace tessaro {
namespace {

using ftp_test::TempFolder;

// Checks readAktdirFromZip against archives that makeZip writes with libzip. A root entry named
// AKTDIR.TXT is read while sub/aktdir.txt is passed over, and the same text under a folder,
// backslash, drive or absolute prefix gives NotFound. A file that is no archive gives Corrupt, and
// a missing file fails. An entry over the bound gives Invalid even though it compresses to little,
// and a larger bound admits it.
std::string makeZip(const ftp_test::fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, text] : entries) {
        // A freep of 0 leaves text owned by the caller. libzip reads it at zip_close, which runs
        // while entries is still alive.
        zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
        zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    // ZIP_TRUNCATE at open means b.zip is rewritten fresh on each pass of the loop below.
    zip_close(z);
    return path.string();
}

TEST(AktdirZip, TakesOnlyTheRootEntryOfThatName)
{
    TempFolder t;
    const std::string list = "DIR:/private/DS\r\n";
    auto upper = readAktdirFromZip(makeZip(t.path() / "a.zip", {{"sub/aktdir.txt", "wrong"}, {"AKTDIR.TXT", list}}));
    ASSERT_TRUE(upper);
    EXPECT_EQ(*upper, list);

    // Each name ends in the right file name but has a prefix in front of it, and none of them
    // counts as the root entry.
    for (const char* name : {"sub/aktdir.txt", "..\\aktdir.txt", "C:aktdir.txt", "/aktdir.txt"}) {
        auto r = readAktdirFromZip(makeZip(t.path() / "b.zip", {{name, list}}));
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().code, ErrorCode::NotFound) << name;
    }
}

TEST(AktdirZip, RefusesWhatIsNoZipOrTooLarge)
{
    TempFolder t;
    ftp_test::writeText(t.path() / "no.zip", "PK but not really a zip archive");
    auto notZip = readAktdirFromZip((t.path() / "no.zip").string());
    ASSERT_FALSE(notZip);
    EXPECT_EQ(notZip.error().code, ErrorCode::Corrupt);
    EXPECT_FALSE(readAktdirFromZip((t.path() / "missing.zip").string()));

    // 100 KiB of zeros compress to almost nothing; the bound holds anyway.
    const std::string big(100 * 1024, '0');
    // 100 * 1024 = 102400 bytes is over the 65536 bound, so the bound must be checked against the
    // stored text, not the compressed entry.
    auto large = readAktdirFromZip(makeZip(t.path() / "big.zip", {{"aktdir.txt", big}}), 64 * 1024);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().code, ErrorCode::Invalid);
    // A bound of 204800 admits the same 102400-byte entry.
    EXPECT_TRUE(readAktdirFromZip((t.path() / "big.zip").string(), 200 * 1024));
}

}  // namespace
}  // namespace tessaro
