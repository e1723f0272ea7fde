#pragma once
// Reading and writing backup set files (extension "set").
//
// File form: key=value sections read with IniFile, then two line lists,
// "[Quelle]" (the backup list) and "[exclude]" (the exclusion list), each
// ended by an empty line. Windows-1252 with CR LF and no byte-order mark, so
// installations on Windows read what this code writes and the other way
// round. Flags are written "-1" and "0".

#include <string>
#include <string_view>

#include "sets/backup_set.h"
#include "sets/ini_file.h"
#include "system/result.h"

namespace tessaro {

// Target folder that a set names when it names none.
inline constexpr std::string_view kDefaultTargetFolder = "c:\\Backups";

// True for a Windows-form path: a drive letter and a colon ("c:\Backups",
// "D:") or two leading backslashes ("\\server\share"). Pure text test, the
// same on every host.
bool isWindowsFormPath(std::string_view path);

// True when the file holds at least one section of a set file ("[Interval]",
// "[MAIL]", "[DONE]", "[FTP]", "[SCHLÜSSEL]", "[OPT]", "[Ziel]", "[Quelle]",
// "[exclude]"; names without regard to case). A file without any of them (a
// text named by mistake, garbage, a UTF-16 file, an empty file) is no set:
// it is never read as one, and never replaced by one.
bool readsAsSetFile(const IniFile& ini);

// The refusal of a file that is no set (ErrorCode::Invalid, German text
// saying that the file stays as it is).
Error notASetFile(const std::string& path);

// Updates `set` from the set file `inif`.
//
// Every setting of the file is replaced; a missing key gives the setting's
// set-file default (which is not always the window's initial value).
// Exceptions, kept on purpose:
// - MitSSL and MitVZ are never taken from a set; they stay as they are.
// - "Aus" values other than 0, -1 and -2 leave cbAus as it is.
// - When the file cannot be read, the backup list is emptied but the
//   exclusion list keeps its lines; all other settings get their defaults.
// Choices: an index above the last item selects the last item, one below 0
// selects none (kNoChoice); a value that is no integer gives the default.
//
// Reading never creates a folder (neither target nor replacement): a set is
// read by every program and by "tessarocli verify", and a target folder
// made while the backup drive is not plugged in would lie on the system
// disk. Only a run makes the target, and only as run/target_choice.h says.
//
// Returns success when the file was read, NotFound when it does not exist,
// another error when it could not be read; `set` is updated in these cases.
// A file that was read but is no set (readsAsSetFile) is refused with
// notASetFile: `set` stays as it was and nothing is created. The caller
// must then not take the file as its set (Writeini refuses to replace it in
// any case).
Status Readini(BackupSet& set, const std::string& inif);

// The backup list of a loaded set file, scanned as Readini scans it.
std::vector<std::string> backupListOf(const IniFile& ini);

// The bytes of the set file for `set`: Windows-1252 when every text fits into
// it, otherwise UTF-8 behind a byte-order mark (readers of this code decode
// both, and no text is lost). Fails (Invalid) when a text holds a line break,
// which the line-based file cannot carry.
Result<std::string> ComposeSetFile(const BackupSet& set);

// Writes the set file `inif`, replacing it completely. The new content goes
// to a temporary file beside it, is forced to the disk and then renamed over
// the old file, so a crash or a full disk leaves the old set or the new one,
// never a part. On POSIX the file is readable by its owner only, since it
// holds passwords and the key in the clear. On failure the old file is
// untouched and the error carries a German message.
//
// An existing file is replaced only when it reads as a set (readsAsSetFile)
// or is empty: any other file (a README passed as the set by mistake) is
// refused with notASetFile and keeps every byte.
Status Writeini(const BackupSet& set, const std::string& inif);

// The bytes of a set file with [DONE] "Last=" set to `stamp`; every other
// byte stays as it is. The first "Last" key of the first [DONE] section
// (names without regard to case, as Readini finds them) gets the new value;
// without such a key a "Last=" line follows that section's header; without
// a [DONE] section, "[DONE]" and the line go to the start of the file
// (after a byte-order mark), where no list scan looks. New lines end as
// the file's first line does (CR LF unless that one ends in LF alone).
std::string withLastRunStamp(std::string_view bytes, std::string_view stamp);

// The end of a run: the set file as it is now gets the run's stamp
// (withLastRunStamp of set.EdZul), through the same atomic replace and mode
// as Writeini. What was saved into the file while the run worked (in the
// window, by an editor, by another program) stays. A file that does not
// exist or is empty is written whole from `set` (Writeini); a file that is
// no set is refused with notASetFile and keeps every byte.
Status WriteLastRun(const BackupSet& set, const std::string& inif);

}  // namespace tessaro
