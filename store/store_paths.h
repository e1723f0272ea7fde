#pragma once
// Names in the store: how a source path becomes a store path, how version
// files are named, and how a reader maps a store path back to its source.
// Pure string functions, the same on every host; nothing here touches the
// disk.
//
// Source path forms and their store folders (below the store root):
//   D:\Daten          -> D$\Daten              (drive: the colon becomes "$")
//   \\srv\freigabe\x  -> $$srv\freigabe\x      (network: "\\" becomes "$$")
//   /home/anna/Daten  -> $/home/anna/Daten     (POSIX: below a folder "$")
//   anything else     -> unchanged
// Windows-form paths keep their backslashes; they are handled by the same
// rules on every host so that stores written on Windows can be read here.
//
// Version files: store path + "." + five-digit number + ".bkz"; 00001 is the
// first version. In the versioned modes every blank of the whole store path
// (root included) is written as "¯" (U+00AF).
//
// "Characters" below are Unicode code points of the UTF-8 text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// ---- writer side ----

// The encoded source path (table above). The drive test comes first (second
// character ':'), then the network test (two leading backslashes), then a
// POSIX absolute path (leading '/').
std::string EncodeSourcePath(std::string_view path);

// Every blank replaced by "¯".
std::string EncodeSpaces(std::string_view path);

// Store root + host separator + EncodeSourcePath(sourcePath): the store
// folder of a folder entry, or of a file's folder. No space rule applied.
std::string StoreFolderFor(std::string_view storeRoot, std::string_view sourcePath);

// The trees one store root can fill: the root as written (plain copies of
// the original-version mode), and, when the root holds a blank, its "¯"
// form (version files, whose whole path follows the space rule). Every
// walk over a whole store (pruning, the FTP upload and its purge) goes over
// each of them.
std::vector<std::string> StoreRoots(std::string_view storeRoot);

// ---- version names ----

inline constexpr int kMaxVersion = 99999;

// base + "." + number in five digits + ".bkz". number must be 0..99999.
std::string VersionName(std::string_view base, int number);

// A member of a version series: base, a dot, five characters, ".bkz"
// (exact case). The number is the five characters read as a decimal number;
// anything that is not five decimal digits counts as 1.
struct ParsedVersionName {
    std::string_view base;
    int number = 0;
    bool numeric = false;  // the five characters are decimal digits
};
std::optional<ParsedVersionName> ParseVersionName(std::string_view name);

// ---- reader side ----

// The source path of a store file. A POSIX store (a path component that is
// exactly "$", separated by '/') gives "/" followed by what comes after that
// component. Otherwise the Windows rule: from the first "$$" on, with the
// two characters turned into "\\" (network path); else from the character
// before the first "$" on, with that "$" turned into ":" (drive); else "".
// Then the first "§" is removed and what follows it is cut to 1000
// characters (without "§": the whole result is cut to 1000 characters).
// Finally a name ending in ".bkz" (exact case) loses its last 10 characters
// (".00001.bkz"). "¯" is left alone (DecodeSpaces).
//
// Known ways in which this does not mirror the writer: a store root with a
// "$" in it (an administrative share, "C$") makes drive sources decode from
// that "$" on; a drive source with "$$" in its path decodes as a network
// path; a source with "§" loses its first "§"; a name that really contains
// "¯" comes back with a blank when the caller applies DecodeSpaces.
std::string DecodeStorePath(std::string_view storePath);

// The same rule for a store folder, without the ".bkz" step.
std::string DecodeStoreDir(std::string_view storeDir);

// Whether the reader's rule cuts the decoded path of `storePath` at 1000
// characters (then it names another file than the one that was saved).
bool DecodeCutsPath(std::string_view storePath);

// Every "¯" replaced by a blank.
std::string DecodeSpaces(std::string_view text);

}  // namespace tessaro
