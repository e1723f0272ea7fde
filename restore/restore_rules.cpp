/*
 * Answers the restore windows' questions by text work alone: how a store file name maps to a start
 * mode, a restored name and a temporary open name, where a store root starts, whether a new folder
 * falls inside it, and where a single file goes back to. The only disk access is in
 * normalRestorePath and in TempOpenFiles::removeAll. newFolderInsideStore expects both paths
 * already passed through normalRestorePath. One process-wide TempOpenFiles list collects the
 * opened temporary files for removal.
 */
#include "restore/restore_rules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "restore/restore_engine.h"
#include "sets/set_file.h"
#include "store/store_paths.h"
#include "system/file_system.h"

namespace tessaro {
namespace {

#ifdef _WIN32
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

// Compared by exact case, so ".Bkz" or ".bK0" is not accepted.
constexpr std::string_view kAccepted[] = {".bkz", ".BKZ", ".bk0", ".BK0"};

bool isAcceptedExtension(std::string_view ext)
{
    return std::find(std::begin(kAccepted), std::end(kAccepted), ext) != std::end(kAccepted);
}

bool isAnySep(char c)
{
    return c == '/' || c == '\\';
}

std::string_view namePart(std::string_view path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view withoutTrailingSeps(std::string_view p, bool windowsRules)
{
    // Keeps a lone separator, so "/" stays "/". A backslash counts only under Windows rules, so
    // "C:\" becomes "C:" there.
    while (p.size() > 1 && (p.back() == '/' || (windowsRules && p.back() == '\\')))
        p.remove_suffix(1);
    return p;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameText(std::string_view a, std::string_view b, bool ignoreCase)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ignoreCase ? lowerAscii(a[i]) != lowerAscii(b[i]) : a[i] != b[i])
            return false;
    return true;
}

// `inner` is `outer` or lies below it.
bool isAtOrBelow(std::string_view inner, std::string_view outer, bool windowsRules)
{
    inner = withoutTrailingSeps(inner, windowsRules);
    outer = withoutTrailingSeps(outer, windowsRules);
    if (outer.empty() || inner.size() < outer.size())
        return false;
    if (!sameText(inner.substr(0, outer.size()), outer, windowsRules))
        return false;
    if (inner.size() == outer.size())
        return true;
    // Requires a separator right after the matched prefix: outer "/mnt/bk" holds "/mnt/bk/a" but
    // not "/mnt/bkx".
    const char next = inner[outer.size()];
    const bool outerEndsInSep = outer.back() == '/' || (windowsRules && outer.back() == '\\');
    return outerEndsInSep || next == '/' || (windowsRules && next == '\\');
}

}  // namespace

RestoreStartMode restoreStartModeFor(std::string_view firstArgument)
{
    // An empty or dot-less argument yields extension "" and so opens the main window.
    return isAcceptedExtension(fileExtension(firstArgument)) ? RestoreStartMode::SingleFile
                                                             : RestoreStartMode::MainWindow;
}

const char* restoreApplicationTitle(RestoreStartMode mode)
{
    return mode == RestoreStartMode::SingleFile ? "Datenrücksicherung" : "tessaro Datenrücksicherung";
}

std::string fileExtension(std::string_view path)
{
    const std::string_view name = namePart(path);
    // Uses the last dot of the name part: "a.tar.gz" gives ".gz", ".bashrc" gives the whole name,
    // and "dir.x/file" gives "".
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

bool isVersionFileName(std::string_view storeFile)
{
    return ParseVersionName(namePart(storeFile)).has_value();
}

std::string restoredFileName(std::string_view storeFile)
{
    std::string_view name = namePart(storeFile);
    const std::size_t n = name.size();
    // Example: "bericht.docx.00001.bkz" has n = 22 and a dot at n-10, so it becomes
    // "bericht.docx"; "bericht.docx.bk0" only loses ".bk0". The n > 10 test leaves at least one
    // character before the cut dot.
    if (n >= 4 && isAcceptedExtension(name.substr(n - 4))) {
        if (n > 10 && name[n - 10] == '.')
            name = name.substr(0, n - 10);
        else
            name = name.substr(0, n - 4);
    }
    return DecodeSpaces(name);
}

std::string TempOpenName(std::string_view tempDir, std::string_view restoredName)
{
    // tempDir is joined without adding a separator, so it must already end in one.
    return std::string(tempDir) + "\xC2\xA7tmp" + fileExtension(restoredName);
}

std::string storeRootOf(std::string_view storeFolder)
{
    // POSIX store: the root holds a folder named exactly "$".
    for (std::size_t pos = storeFolder.find('$'); pos != std::string_view::npos;
         pos = storeFolder.find('$', pos + 1)) {
        // The "$" must be a whole component: "/mnt/bk/$/home" gives "/mnt/bk", "/$/home" gives
        // "/", and a leading "$" gives "".
        const bool startsComponent = pos == 0 || storeFolder[pos - 1] == '/';
        const bool endsComponent = pos + 1 == storeFolder.size() || storeFolder[pos + 1] == '/';
        if (startsComponent && endsComponent) {
            if (pos == 0)
                return std::string();
            // pos - 1 drops the slash in front of the "$" folder.
            std::string_view root = storeFolder.substr(0, pos - 1);
            return root.empty() ? std::string("/") : std::string(root);
        }
    }
    // Windows form: "$$server" (network) or "X$" (drive) below the root.
    std::size_t cut = std::string_view::npos;
    // The POSIX loop has not matched by now. For "D:\Sich\C$\Daten" the first "$" is at 9, so the
    // cut falls on the drive letter at 8; a "$$" cuts at its first "$".
    if (const std::size_t net = storeFolder.find("$$"); net != std::string_view::npos)
        cut = net;
    else if (const std::size_t drive = storeFolder.find('$'); drive != std::string_view::npos && drive > 0)
        cut = drive - 1;
    // The cut must begin a component, so "x$" in the middle of a name yields no root.
    if (cut == std::string_view::npos || cut == 0 || !isAnySep(storeFolder[cut - 1]))
        return std::string();
    std::string_view root = storeFolder.substr(0, cut);
    // Trims trailing separators but stops at "/" and at a drive root such as "C:\": "D:\Sich\"
    // becomes "D:\Sich".
    while (root.size() > 1 && isAnySep(root.back()) && !(root.size() == 3 && root[1] == ':'))
        root.remove_suffix(1);
    return std::string(root);
}

bool newFolderInsideStore(std::string_view storeFolder, std::string_view newFolder)
{
    const std::string root = storeRootOf(storeFolder);
    if (root.empty() || newFolder.empty())
        return false;
    // One Windows-form path is enough to compare case-insensitively and with backslashes, whatever
    // the host.
    const bool windowsRules = kWindowsHost || isWindowsFormPath(root) || isWindowsFormPath(newFolder);
    // A root with blanks is checked in its literal, decoded and encoded forms.
    for (const std::string& form : {root, DecodeSpaces(root), EncodeSpaces(root)})
        if (isAtOrBelow(newFolder, form, windowsRules))
            return true;
    return false;
}

std::string normalRestorePath(const std::string& path)
{
    namespace fs = std::filesystem;
    if (path.empty())
        return path;
#ifdef _WIN32
    // The C++ library there takes narrow strings in the ANSI code page and
    // does not know "\\\\server\\share"; links stay as they are.
    return normalPath(path);
#else
    std::error_code ec;
    fs::path p = fs::path(absolutePath(path)).lexically_normal();
    // weakly_canonical resolves links only in the part that exists; on error the lexical form is
    // used, so the call never throws.
    fs::path resolved = fs::weakly_canonical(p, ec);
    std::string out = (ec ? p : resolved).string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
#endif
}

Result<std::string> singleFileTarget(const std::string& storeFile)
{
    auto target = RestoreTarget(storeFile, "", "", isVersionFileName(storeFile));
    if (!target)
        return target;
    // Adds one refusal to those of RestoreTarget: a relative or foreign-form target is reported as
    // Unsafe.
    if (!isAbsoluteHostPath(*target))
        return Error{ErrorCode::Unsafe, "Zielpfad ist kein vollständiger Pfad dieses Rechners", *target};
    return target;
}

void TempOpenFiles::remember(const std::string& path)
{
    // Linear search keeps each path once; adding n paths costs O(n²).
    if (std::find(m_files.begin(), m_files.end(), path) == m_files.end())
        m_files.push_back(path);
}

std::vector<std::string> TempOpenFiles::removeAll()
{
    std::vector<std::string> left;
    for (const std::string& f : m_files)
        if (fileSystem().kind(f) != FileKind::Missing && !fileSystem().removeFile(f))
            left.push_back(f);
    // The list is cleared even for files that could not be removed, so the caller keeps them only
    // in the return value.
    m_files.clear();
    return left;
}

TempOpenFiles& tempOpenFiles()
{
    // Created on first use and shared by every caller for the rest of the run.
    static TempOpenFiles files;
    return files;
}

}  // namespace tessaro
