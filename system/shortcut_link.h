#pragma once
// TShortcutLink: a link that starts a program, and the user's special
// folders it is put into (the Startup folder above all).
//
// Windows: a shell link (.lnk) made with IShellLinkW and saved with
// IPersistFile; the folders come from the shell (CSIDL_...).
// POSIX: a desktop entry (.desktop, by freedesktop's desktop-entry rules)
// written atomically:
//   Type=Application, Name = the link file's name without its extension,
//   Comment = Description, Exec = Target and the arguments quoted by the
//   entry's rules (a word with a blank, a quote, "$", "`", "\" or another
//   reserved character is put in double quotes with "\" before '"', "`",
//   "$" and "\"; "%" is doubled; then the value's own escaping doubles
//   every "\"), Path = WorkingDir, Icon = IconLocation (an icon name of
//   the theme or a file), Terminal=false, X-GNOME-Autostart-enabled=true.
//   A value holding a control character or invalid UTF-8 is refused, so
//   every entry starts exactly the program and arguments it was given.
//   ShowCmd and HotKey have no counterpart in a desktop entry; a caller
//   that needs the start minimised passes the program's own argument.
//   The folders: StartupFolder $XDG_CONFIG_HOME/autostart (default
//   ~/.config/autostart), ProgramsFolder and StartFolder
//   $XDG_DATA_HOME/applications (default ~/.local/share/applications),
//   DesktopFolder the XDG desktop folder (XDG_DESKTOP_DIR of
//   ~/.config/user-dirs.dirs, default ~/Desktop).

#include <cstdint>
#include <string>
#include <vector>

#include "system/result.h"

namespace tessaro {

// Show command of the started program's window.
enum class TShowCmd { scShowMaximized, scShowMinimized, scShowNormal };

// Stored show commands (SW_ values of Windows).
inline constexpr std::uint16_t kSwShowNormal = 1;
inline constexpr std::uint16_t kSwShowMinimized = 2;
inline constexpr std::uint16_t kSwShowMaximized = 3;

// The message of a link that cannot be saved on Windows.
inline constexpr const char* kShortcutWriteError = "Unable to create .lnk file";

class TShortcutLink {
public:
    // The extension of a link file on this host, with its dot.
    static const char* linkExtension();

    const std::string& ShortcutFile() const { return fShortcutFile; }
    void setShortcutFile(std::string v) { fShortcutFile = std::move(v); }
    const std::string& Target() const { return fTarget; }
    void setTarget(std::string v) { fTarget = std::move(v); }
    const std::string& WorkingDir() const { return fWorkingDir; }
    void setWorkingDir(std::string v) { fWorkingDir = std::move(v); }
    const std::string& Description() const { return fDescription; }
    void setDescription(std::string v) { fDescription = std::move(v); }
    // The argument text of a Windows link (e.g. the set path in quotes).
    const std::string& Arguments() const { return fArguments; }
    void setArguments(std::string v) { fArguments = std::move(v); }
    // The arguments one by one, for links that keep a list (desktop
    // entries). When empty, Arguments split at blanks (double quotes
    // grouping) is used there.
    const std::vector<std::string>& ArgumentList() const { return fArgumentList; }
    void setArgumentList(std::vector<std::string> v) { fArgumentList = std::move(v); }
    const std::string& IconLocation() const { return fIconLocation; }
    void setIconLocation(std::string v) { fIconLocation = std::move(v); }
    std::uint16_t IconNumber() const { return fIconNumber; }
    void setIconNumber(std::uint16_t v) { fIconNumber = v; }

    // 3 reads scShowMaximized, 2 scShowMinimized, every other stored value
    // (0 of a fresh link included) scShowNormal.
    TShowCmd ShowCmd() const;
    void setShowCmd(TShowCmd cmd);
    std::uint16_t storedShowCmd() const { return fShowCmd; }

    // Setting stores the first character, in upper case, as its 8-bit code
    // (Windows-1252; "" stores 0); reading gives that character back, a
    // stored 0 as " ". Windows links get it with Ctrl+Alt.
    std::string HotKey() const;
    void setHotKey(const std::string& key);
    std::uint16_t storedHotKey() const { return fHotKey; }

    // The special folders; empty when the host cannot tell.
    std::string DesktopFolder() const;
    std::string ProgramsFolder() const;
    std::string StartFolder() const;
    std::string StartupFolder() const;

    // The window the shell's folder look-ups belong to (Windows); none by
    // default. Not owned.
    void setOwnerWindow(void* hwnd) { m_owner = hwnd; }

    // Writes the link file ShortcutFile (replacing one of that name); on
    // POSIX a missing folder is created first. Nothing is left behind on
    // failure.
    Status Write() const;

    // The Exec value of a desktop entry for `program` and `args` (before
    // the value escaping of the entry file, which Write adds). Empty when a
    // word holds a control character.
    static std::string desktopExecLine(const std::string& program, const std::vector<std::string>& args);

private:
    std::string fShortcutFile;
    std::string fTarget;
    std::string fWorkingDir;
    std::string fDescription;
    std::string fArguments;
    std::string fIconLocation;
    std::uint16_t fIconNumber = 0;
    std::uint16_t fShowCmd = 0;
    std::uint16_t fHotKey = 0;
    std::vector<std::string> fArgumentList;
    void* m_owner = nullptr;
};

}  // namespace tessaro
