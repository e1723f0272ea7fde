#pragma once
// Decisions of the restore program's windows that need no window: which
// window a start argument opens, the names of the temporarily opened
// files, whether a new folder lies inside the store, where a single store
// file goes back to. Pure text functions unless said otherwise; the same on
// every host (Windows-form paths follow the Windows rules everywhere).

#include <string>
#include <string_view>
#include <vector>

#include "system/result.h"

namespace tessaro {

// The restore windows' own texts.
namespace restoretext {
inline constexpr const char* kRestoreFailed = "Fehler beim Zurückladen der Datei";
inline constexpr const char* kNoTempPath = "Kann Pfad zu den temporären Dateien nicht finden";
inline constexpr const char* kNewFolderInStore = "Das neue Verzeichnis liegt im Sicherungsordner. Bitte neu wählen!";
// + path
inline constexpr const char* kCannotOpen = "Die Datei kann nicht geöffnet werden: ";
}  // namespace restoretext

// ---- program start ----

enum class RestoreStartMode {
    MainWindow,  // "tessaro Wiederherstellen": a set file or nothing
    SingleFile,  // "Tessaro DoubleKlick": one store file
};

// The extension of the first argument decides: exactly ".bkz", ".BKZ",
// ".bk0" or ".BK0" (other spellings do not count) opens the single-file
// window; anything else, and no argument, the main window.
RestoreStartMode restoreStartModeFor(std::string_view firstArgument);

// The application title of each mode: "Datenrücksicherung" for the
// single-file window, "tessaro Datenrücksicherung" for the main window.
const char* restoreApplicationTitle(RestoreStartMode mode);

// ---- names ----

// The extension of the file-name part of `path`, from its last dot on
// ("" when the name has none). Slash and backslash both end a folder part.
std::string fileExtension(std::string_view path);

// Whether a store file is a member of a version series (its name is base,
// a dot, five characters and ".bkz", exact case): the single-file commands
// decompress and decipher such a file; any other store file is a plain copy.
bool isVersionFileName(std::string_view storeFile);

// The name of the file a store file restores to, with blanks restored from
// "¯": for a name that ends in a dot, five characters and one of the four
// accepted extensions (".bkz", ".BKZ", ".bk0", ".BK0") the name without
// those ten characters; for any other name with one of them, the name
// without that extension; otherwise the name itself.
std::string restoredFileName(std::string_view storeFile);

// The temporary open name: `tempDir` (with its trailing separator), "§tmp"
// and the extension of `restoredName` ("bericht.docx" -> "§tmp.docx").
std::string TempOpenName(std::string_view tempDir, std::string_view restoredName);

// ---- the new folder of a folder restore ----

// The store root a store folder belongs to: the folder that holds the
// POSIX "$" folder, or the "X$" drive folder, or the "$$" network folder
// (Windows form). Empty when the path lies in no store.
std::string storeRootOf(std::string_view storeFolder);

// Whether `newFolder` is the store root of `storeFolder` or lies below it,
// in the form given or in its "¯" / blank twin (the versioned part of a
// store with a blank in its root lives below the "¯" form of the root).
// Both paths are compared as given: pass absolute, normalised paths
// (normalRestorePath). Windows-form paths compare without regard to case.
bool newFolderInsideStore(std::string_view storeFolder, std::string_view newFolder);

// The absolute, lexically normal form of a host path, with symbolic links
// of its existing part resolved and without a trailing separator (touches
// the disk to resolve links; never fails, falls back to the lexical form).
std::string normalRestorePath(const std::string& path);

// ---- single-file restore ----

// Where the single-file command "wiederherstellen" writes the store file
// `storeFile` back to: its source path, blanks restored for a version
// file. Refused (Invalid) for a file outside any store, and as the folder
// restore refuses them (climbing names, not an absolute path of this
// host).
Result<std::string> singleFileTarget(const std::string& storeFile);

// ---- temporary open files ----

// The temporary open files one program run has written: they hold
// deciphered data, so they are removed when the program ends.
class TempOpenFiles {
public:
    // Remembers `path` (once).
    void remember(const std::string& path);
    // Removes every remembered file that still exists; returns the paths
    // that could not be removed. Forgets them all.
    std::vector<std::string> removeAll();
    const std::vector<std::string>& files() const { return m_files; }

private:
    std::vector<std::string> m_files;
};

// The program's one list.
TempOpenFiles& tempOpenFiles();

}  // namespace tessaro
