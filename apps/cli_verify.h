#pragma once
// tessarocli verify: reads the whole store of a set (or one folder of it)
// and checks every version file and copy.
//
//   tessarocli verify [--compare] SETFILE [STOREFOLDER]
//
// The key and the store root come from SETFILE (read after the defaults
// file, as the backup reads it). STOREFOLDER (a folder below the store
// root, e.g. /backup/$/home/anna/Daten, a replacement target, or a single
// store file) limits the check to it. One line per file on standard output
// ("OK: path" or "FEHLER: path: reason"), then the summary line
// (store/store_verify.h verifySummaryLine). --compare also compares the
// newest content of each source with the source file where their dates
// agree.
//
// Exit codes: 0 every file is sound; 1 could not start (set file missing
// or no set, no store folder, a backup run holds the store); 2 wrong
// arguments; 3 errors found, or
// interrupted (SIGINT/SIGTERM stop the check after the blocks at hand).

#include <string>
#include <vector>

namespace tessaro::cli {

int verifyCommand(const std::vector<std::string>& args);

}  // namespace tessaro::cli
