#pragma once
// What the restore program takes from a set file and the defaults file: the
// store folder, the key, the FTP settings and the backup list (whose "*:"
// entries tell which store files hold compressed bodies). It never reads
// the exclusion list and creates no folder.

#include <string>
#include <vector>

#include "system/result.h"

namespace tessaro {

struct RestoreSetSettings {
    std::string edZiel = "c:\\Backups";  // store folder, from [Ziel] "Ziel"
    bool CBPassive = false;
    std::string EFTPHost;
    std::string EFTPUsername;
    std::string EFTPPort = "21";
    std::string EProxy;
    std::string EproxyPort;
    std::string EFTPpassw;
    std::string eVerzeichnis;
    std::string EBasis = "private/";
    std::string eschlussel;  // store key; empty means no encryption
    // From the defaults file only ([MF] "MITSSL", "MITVZ").
    bool MitSSL = true;
    bool MitVZ = false;
    // [FTP] "ftp": the window shows its page "FTP-Ütra" only when set.
    bool ftpPageShown = false;
    // The backup list ([Quelle]), entries with their marks: its "*:" entries
    // say which plain store names hold compressed bodies.
    std::vector<std::string> ZS;

    bool operator==(const RestoreSetSettings&) const = default;
};

// Replaces every field of `out` from the set file `inif` (missing keys or a
// missing file give the defaults above) and MitSSL/MitVZ from the defaults
// file `defaultsPath` (missing: on/off). Returns success when the set file
// was read, NotFound when it does not exist, another error when it could not
// be read; the fields are set in these cases. A file that is no set
// (readsAsSetFile in set_file.h) is refused with notASetFile and `out`
// stays as it was.
Status Readini(RestoreSetSettings& out, const std::string& inif, const std::string& defaultsPath);

// The restore program's start-up read of the defaults file: [MF] "SetName",
// empty when the file or key is missing.
std::string ReadDefaultSetName(const std::string& defaultsPath);

}  // namespace tessaro
