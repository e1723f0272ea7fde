#pragma once
// The page "Autostart" of the backup program without its widgets: the
// entries of the Startup folder (list aus2), the current set into it
// (Button7), an entry out of it (Button8), and the start of the task
// planning for the set (Button6).
//
// The window keeps one TShortcutLink (sl) for the life of the program,
// lists startupEntries(sl.StartupFolder()) at start, when the page is
// entered or shown and after every add or remove, and shows the German
// error texts of the Status results in its error box.

#include <optional>
#include <string>
#include <vector>

#include "system/result.h"
#include "system/shortcut_link.h"

namespace tessaro {

// tessaro's argument (after the set) to start hidden in the tray, as the
// minimised start of a Windows link does; POSIX desktop entries carry it.
inline constexpr const char* kStartMinimizedArgument = "-m";

// The icon of the backup program in the desktop's icon theme (POSIX).
inline constexpr const char* kProgramIconName = "tessaro";

// The file names (with extensions) in `folder`, sorted; folders, hidden
// names (".x") and leftovers of an interrupted write are left out. A
// missing folder lists nothing.
std::vector<std::string> startupEntries(const std::string& folder);

// Button7: writes the link that starts `programPath` minimised with the set
// `setPath` into sl.StartupFolder(), named after the set's file name
// without its last extension (Buero.2024.set -> Buero.2024.lnk /
// Buero.2024.desktop), replacing one of that name. Description
// "Datensicherung " + the set's file name; working folder the program's;
// icon the program's (POSIX: the theme icon kProgramIconName); arguments
// the set path in double quotes (POSIX: the set path and
// kStartMinimizedArgument as separate words of the entry's Exec line). A
// relative set path is made absolute. Without a set, or when the host
// gives no Startup folder, nothing is written and the error says why.
// Returns the link file written.
Result<std::string> addSetToStartup(TShortcutLink& sl, const std::string& setPath, const std::string& programPath);

// Button8: removes the entry `selected` (a name from startupEntries) from
// `folder`. No selection does nothing and is no error. Only a name that
// the folder lists can be removed: nothing outside it, no folder.
Status removeStartupEntry(const std::string& folder, const std::optional<std::string>& selected);

// Button6: how to start the task planning for a set: the program
// "tessaroplan" ("tessaroplan.exe" on Windows) in the folder of the running
// backup program, with the set path (Windows: the parameter text, the set
// path in double quotes, elevated; POSIX: the set path as one argument,
// then "--enable" so that the planned task is switched on at once).
struct TaskPlanningStart {
    std::string program;
    std::vector<std::string> arguments;  // one by one
    std::string parameters;              // the Windows parameter text
};
TaskPlanningStart taskPlanningStart(const std::string& programPath, const std::string& setPath);
// Starts it without waiting and without a command shell; the shell's result
// code (above 32: started). A missing program gives kShellFileNotFound.
int startTaskPlanning(const TaskPlanningStart& start);

}  // namespace tessaro
