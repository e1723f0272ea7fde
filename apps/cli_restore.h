#pragma once
// tessarocli restore and tessarocli versions: the restore engine from the
// command line.
//
//   tessarocli restore [OPTIONS] SETFILE STOREPATH
//   tessarocli versions SETFILE STOREFILE
//
// restore: STOREPATH is a folder of the store (it must contain "$", as in
// the restore window) or one store file in it; a file of a version series
// stands for its series. The log (the window's Memo2 lines, "start" to
// "fertig") goes to standard output, reasons of failed entries to standard
// error. Options:
//   --first | --newest | --until "dd.mm.yyyy hh:mm[:ss]"
//       which version (default --newest); --until takes the version that
//       was current just before that moment (the first version when none is
//       older), as "Version bis einschl. Datum" does.
//   --to NEWFOLDER   below NEWFOLDER instead of the source paths; it must
//       not lie inside STOREPATH.
//   --ask | --overwrite   ask before replacing an existing file (default;
//       on a terminal "j/N", otherwise the file is kept) or replace it.
//   --key-file FILE | --key-stdin   the key from the first line of FILE or
//       of standard input (on a terminal typed without echo); default: the
//       key of SETFILE. Never as an argument: others see the process list.
// versions: the versions of STOREFILE's series, oldest first, each as
// "dd.mm.yyyy hh:mm:ss  path".
//
// Exit codes: 0 everything restored (files kept at the question count as
// done); 1 the restore could not be made (set, store path or key file not
// found, no store path, no version file); 2 wrong arguments; 3 done, but
// some entries failed or the restore was interrupted (SIGINT/SIGTERM stop it
// after the entry at hand, as "Aktion abbrechen" does).

#include <cstdio>
#include <string>
#include <vector>

namespace tessaro::cli {

int restoreCommand(const std::vector<std::string>& args);
int versionsCommand(const std::vector<std::string>& args);

// The usage lines of both commands (German, as the program's other texts).
void printRestoreUsage(std::FILE* out);

}  // namespace tessaro::cli
