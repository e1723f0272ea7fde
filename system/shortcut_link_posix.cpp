// TShortcutLink on POSIX hosts: desktop entries in the XDG folders.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "system/file_system.h"
#include "system/host.h"
#include "system/shortcut_link.h"
#include "system/text_codec.h"

namespace tessaro {
namespace {

// HOME when it is set and not empty, else the home folder of the user's password entry. When
// neither gives one it returns empty, and every folder look-up below then returns empty too.
std::string homeFolder()
{
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path (the
// XDG base-directory rules ignore a relative one), else HOME + fallback.
std::string xdgFolder(const char* variable, const char* fallback)
{
    // Example: XDG_CONFIG_HOME=cfg is relative, so it is ignored and gives $HOME/.config. An unset
    // or empty variable goes the same way.
    if (const char* v = std::getenv(variable); v && v[0] == '/')
        return v;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : joinPath(home, fallback);
}

// XDG_DESKTOP_DIR="$HOME/Schreibtisch" of user-dirs.dirs, else ~/Desktop.
std::string desktopFolder()
{
    const std::string home = homeFolder();
    const std::string config = xdgFolder("XDG_CONFIG_HOME", ".config");
    if (!config.empty()) {
        std::ifstream in(joinPath(config, "user-dirs.dirs"));
        // The first line that yields an absolute path wins. A line with another key, without the
        // closing quote, or with a relative value is passed over and the search goes on. A missing
        // file reads no lines.
        for (std::string line; std::getline(in, line);) {
            const std::string key = "XDG_DESKTOP_DIR=\"";
            if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
                continue;
            std::string value = line.substr(key.size(), line.size() - key.size() - 1);
            // Only a leading $HOME is expanded: "$HOME/Arbeit" becomes home + "/Arbeit". Any other
            // variable leaves a value that does not start with "/", so it is skipped.
            if (value.rfind("$HOME", 0) == 0)
                value = home + value.substr(5);
            if (!value.empty() && value[0] == '/')
                return value;
        }
    }
    return home.empty() ? std::string() : joinPath(home, "Desktop");
}

// Refuses bytes below 0x20 and 0x7F, so a newline cannot end a value early and start a key of its
// own in the entry.
bool fitsDesktopEntry(const std::string& value)
{
    if (!isValidUtf8(value))
        return false;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

// A string value: "\" doubled, a leading blank as "\s".
std::string escapeValue(const std::string& value)
{
    std::string out;
    // Only the first character can become "\s": " a\b" turns into "\sa\\b". Later and trailing
    // blanks stay as they are.
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == ' ' && i == 0)
            out += "\\s";
        else
            out += c;
    }
    return out;
}

std::string withoutExtension(const std::string& name)
{
    // Cuts at the last dot only: "job.v2.desktop" gives "job.v2". A name without a dot comes back
    // whole.
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

const char* TShortcutLink::linkExtension()
{
    return ".desktop";
}

std::string TShortcutLink::DesktopFolder() const
{
    return desktopFolder();
}

std::string TShortcutLink::ProgramsFolder() const
{
    const std::string data = xdgFolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? data : joinPath(data, "applications");
}

std::string TShortcutLink::StartFolder() const
{
    // Desktop entries have one folder for both, so the start menu and the programs list share it.
    return ProgramsFolder();
}

std::string TShortcutLink::StartupFolder() const
{
    const std::string config = xdgFolder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : joinPath(config, "autostart");
}

Status TShortcutLink::Write() const
{
    const std::string file = fShortcutFile;
    if (fileNamePart(file).empty() || !isAbsoluteHostPath(file))
        return Error{ErrorCode::Invalid, "Kein gültiger Name für den Autostart-Eintrag", file};
    if (fTarget.empty())
        return Error{ErrorCode::Invalid, "Kein Programm für den Autostart-Eintrag", file};

    // The list wins when it has words; only then is Arguments split.
    const std::vector<std::string> args = fArgumentList.empty() ? splitParameters(fArguments) : fArgumentList;
    const std::string exec = desktopExecLine(fTarget, args);
    const std::string name = withoutExtension(fileNamePart(file));
    // Every value is checked before any folder or file is touched, so a refused entry creates
    // nothing. The name taken from the file name is checked too, since it becomes the Name key.
    for (const std::string* value : {&fTarget, &fWorkingDir, &fDescription, &fIconLocation, &name}) {
        if (!fitsDesktopEntry(*value))
            return Error{ErrorCode::Invalid,
                         "Der Autostart-Eintrag kann Steuerzeichen und ungültige Zeichen nicht aufnehmen: " + *value,
                         file};
    }
    for (const auto& a : args) {
        if (!fitsDesktopEntry(a))
            return Error{ErrorCode::Invalid,
                         "Der Autostart-Eintrag kann Steuerzeichen und ungültige Zeichen nicht aufnehmen: " + a, file};
    }

    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + escapeValue(name) + "\n";
    // Comment, Path and Icon are left out when empty, not written with an empty value.
    if (!fDescription.empty())
        text += "Comment=" + escapeValue(fDescription) + "\n";
    text += "Exec=" + escapeValue(exec) + "\n";
    if (!fWorkingDir.empty())
        text += "Path=" + escapeValue(fWorkingDir) + "\n";
    if (!fIconLocation.empty())
        text += "Icon=" + escapeValue(fIconLocation) + "\n";
    text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";

    // The parent folder, such as a fresh ~/.config/autostart, must exist before the file can be
    // created in it.
    if (Status s = fileSystem().createDirs(parentPath(file)); !s)
        return s;
    Result<AtomicFile> out = AtomicFile::create(file);
    if (!out)
        return out.error();
    // A failed write returns before commit, so the entry is finished only by the commit call.
    if (Status s = out->write(text.data(), text.size()); !s)
        return s;
    return out->commit(true);
}

}  // namespace tessaro
