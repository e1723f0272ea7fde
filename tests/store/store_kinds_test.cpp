// Which plain store names hold version bodies: the set's "*:" entries, read
// the way the writer reads its list.

#include <gtest/gtest.h>

#include "store/store_kinds.h"

namespace tessaro {
namespace {

TEST(StoreFileKinds, TheFirstOriginalModeEntryThatCoversTheFileDecides)
{
    const StoreFileKinds kinds({
        "/home/anna/Versionen",          // versioned: plain names are not its own
        "*:/home/anna/Daten",            // folder, both marks
        "*:/home/anna/einzeln.txt",      // single file, both marks
        ":/home/anna/Klar",              // plain copies
        "*:/home/anna/Klar/tief",        // covered by ":" above: the writer's first entry wins
        "*:/home/anna//Doppelt/",        // typed with a doubled and a trailing separator
        "*:D:\\Daten",                   // a store written on Windows
        "*:\\\\srv\\freigabe\\x",
    });
    const struct {
        const char* storeFile;
        bool body;
    } cases[] = {
        {"/st/$/home/anna/Daten/a.txt", true},
        {"/st/$/home/anna/Daten/sub/b c.txt", true},
        {"/st/$/home/anna/Daten", true},
        {"/st/$/home/anna/DatenAlt/a.txt", false},  // a sibling with the same start
        {"/st/$/home/anna/einzeln.txt", true},
        {"/st/$/home/anna/einzeln.txt2", false},
        {"/st/$/home/anna/Klar/a.txt", false},
        {"/st/$/home/anna/Klar/tief/a.txt", false},
        {"/st/$/home/anna/Doppelt/a.txt", true},
        {"/st/$/home/anna/Versionen/a.txt", false},
        {"/st/$/home/other/a.txt", false},
        {"/mnt/Meine Sicherung/$/home/anna/Daten/a.txt", true},  // blanks in the root
        {"/st/D$/Daten/a.txt", true},
        {"/st/D$/daten/A.TXT", true},                              // Windows paths fold case
        {"C:\\Sicherung\\D$\\Daten\\a.txt", true},
        {"/st/$$srv/freigabe/x/y.doc", true},
        {"/st/kein-store/a.txt", false},
        {"ftpbase/Buero/$/home/anna/Daten/a.txt", true},           // the remote copy's path
    };
    for (const auto& c : cases)
        EXPECT_EQ(kinds.holdsVersionBody(c.storeFile), c.body) << c.storeFile;

    // Without the set every plain name is a plain copy.
    EXPECT_FALSE(StoreFileKinds().holdsVersionBody("/st/$/home/anna/Daten/a.txt"));
    // The writer reads ":" before the path, after an optional "*": "::x" and
    // ":*x" are entries of the plain mode for paths that begin oddly.
    EXPECT_FALSE(StoreFileKinds({":*/home/anna/Daten"}).holdsVersionBody("/st/$/home/anna/Daten/a.txt"));
}

}  // namespace
}  // namespace tessaro
