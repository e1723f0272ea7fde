/*
 * Builds, lists and removes the Startup-folder entries for a backup set, and prepares the launch
 * of the task planning program. addSetToStartup fills a TShortcutLink with target, arguments, icon
 * and working folder per platform and then writes it. removeStartupEntry deletes only a name that
 * startupEntries lists at that moment. taskPlanningStart computes the program and its arguments,
 * which startTaskPlanning then launches.
 */
#include "system/autostart.h"

#include <algorithm>

#include "system/file_system.h"
#include "system/host.h"

namespace tessaro {
namespace {

// The file name without folder; both separators count on Windows.
std::string nameOf(const std::string& path)
{
#ifdef _WIN32
    // On Windows either separator ends the folder part, so "C:\a/b.set" gives "b.set"; a path
    // without any separator is returned whole as the name.
    const auto cut = path.find_last_of("\\/");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string withoutLastExtension(const std::string& name)
{
    // Only the last dot is cut, so "Haus.alt.set" gives "Haus.alt"; a name such as ".set" gives an
    // empty result, which addSetToStartup rejects.
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string folderWithSeparator(const std::string& programPath)
{
    const std::string folder = parentPath(programPath);
    // An empty parent (a bare file name) stays empty instead of becoming a lone separator.
    if (folder.empty() || folder.back() == kPathSep)
        return folder;
    return folder + kPathSep;
}

}  // namespace

std::vector<std::string> startupEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (folder.empty())
        return names;
    Result<std::vector<DirEntry>> list = fileSystem().listDir(folder, false);
    if (!list)
        return names;
    for (const DirEntry& e : *list) {
        // Names carrying AtomicFile's temporary suffix are leftovers of an interrupted write and
        // are not offered for removal.
        if (e.kind == FileKind::Directory || e.name.empty() || e.name[0] == '.' || AtomicFile::isTempName(e.name))
            continue;
        names.push_back(e.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::string> addSetToStartup(TShortcutLink& sl, const std::string& setPath, const std::string& programPath)
{
    if (setPath.empty())
        return Error{ErrorCode::Invalid, "Es ist kein Sicherungsset geöffnet, das in den Autostart könnte"};
    const std::string folder = sl.StartupFolder();
    if (folder.empty())
        return Error{ErrorCode::NotFound, "Der Autostart-Ordner ist nicht zu finden"};
    const std::string set = absolutePath(setPath);
    const std::string setName = nameOf(set);
    const std::string linkName = withoutLastExtension(setName);
    if (linkName.empty())
        return Error{ErrorCode::Invalid, "Aus dem Namen des Sicherungssets lässt sich kein Eintrag bilden", set};

    sl.setShortcutFile(joinPath(folder, linkName + TShortcutLink::linkExtension()));
    sl.setTarget(programPath);
    // On Windows the quoted path is the parameter text and the argument list stays empty; on POSIX
    // the argument list carries the separate words.
    sl.setArguments("\"" + set + "\"");
#ifdef _WIN32
    sl.setArgumentList({});
    sl.setIconLocation(programPath);
#else
    sl.setArgumentList({set, kStartMinimizedArgument});
    sl.setIconLocation(kProgramIconName);
#endif
    sl.setWorkingDir(folderWithSeparator(programPath));
    sl.setDescription("Datensicherung " + setName);
    sl.setShowCmd(TShowCmd::scShowMinimized);
    if (Status s = sl.Write(); !s)
        return s.error();
    return sl.ShortcutFile();
}

Status removeStartupEntry(const std::string& folder, const std::optional<std::string>& selected)
{
    if (!selected || selected->empty())
        return {};
    const std::vector<std::string> names = startupEntries(folder);
    // Matching against the listed names keeps removal inside the folder, since a path such as
    // "../x", a subfolder or a hidden name never appears in that list.
    if (std::find(names.begin(), names.end(), *selected) == names.end())
        return Error{ErrorCode::Unsafe, "Nur Einträge des Autostart-Ordners können entfernt werden", *selected};
    const std::string path = joinPath(folder, *selected);
    if (Status s = fileSystem().removeFile(path); !s)
        return Error{ErrorCode::Io, "Der Eintrag kann nicht aus dem Autostart entfernt werden: " + s.error().message,
                     path, s.error().sysError};
    return {};
}

TaskPlanningStart taskPlanningStart(const std::string& programPath, const std::string& setPath)
{
    TaskPlanningStart start;
    // An empty set path stays empty instead of being made absolute.
    const std::string set = setPath.empty() ? setPath : absolutePath(setPath);
#ifdef _WIN32
    start.program = folderWithSeparator(programPath) + "tessaroplan.exe";
    start.arguments = {set};
#else
    start.program = folderWithSeparator(programPath) + "tessaroplan";
    start.arguments = {set, "--enable"};
#endif
    start.parameters = "\"" + set + "\"";
    return start;
}

int startTaskPlanning(const TaskPlanningStart& start)
{
#ifdef _WIN32
    return ShellOpenAsAdmin(start.program, start.parameters, "", SW_SHOWNORMAL_);
#else
    std::vector<std::string> argv{start.program};
    argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
    return StartDetached(argv);
#endif
}

}  // namespace tessaro
