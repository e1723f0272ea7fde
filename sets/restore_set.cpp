/*
 * Reads the settings the restore program needs from a set file, and MitSSL/MitVZ from the defaults
 * file. loadOrEmpty turns a failed load into an empty IniFile, so every field takes its default. A
 * loaded file without any set section is refused before out is touched. Load errors of the set
 * file are returned only after out is filled.
 */
#include "sets/restore_set.h"

#include "sets/ini_file.h"
#include "sets/set_file.h"

namespace tessaro {

namespace {
IniFile loadOrEmpty(const std::string& path, Status* status)
{
    auto loaded = IniFile::load(path);
    if (loaded)
        return std::move(*loaded);
    // With a null status the failure is dropped, which is how both defaults-file reads ignore a
    // missing or unreadable file.
    if (status)
        *status = loaded.error();
    return IniFile();
}
}  // namespace

Status Readini(RestoreSetSettings& out, const std::string& inif, const std::string& defaultsPath)
{
    Status status;
    const IniFile ini = loadOrEmpty(inif, &status);
    // The check runs only when the set file actually loaded; a missing file goes on to fill
    // defaults.
    if (status && !readsAsSetFile(ini))
        return notASetFile(inif);

    // The schedule ("Interval") and "Ziel2" mean nothing to a restore.
    out.edZiel = ini.readString("Ziel", "Ziel", "c:\\Backups");
    out.CBPassive = ini.readBool("FTP", "Passive", false);
    out.EFTPHost = ini.readString("FTP", "ftphost", "");
    out.EFTPUsername = ini.readString("FTP", "ftpusername", "");
    out.EFTPPort = ini.readString("FTP", "PORT", "21");
    out.EProxy = ini.readString("FTP", "PROXY", "");
    out.EproxyPort = ini.readString("FTP", "PROXYPORT", "");
    out.EFTPpassw = ini.readString("FTP", "ftppassw", "");
    out.eVerzeichnis = ini.readString("FTP", "verzeichnis", "");
    out.EBasis = ini.readString("FTP", "Basis", "private/");
    out.eschlussel = ini.readString("SCHLÜSSEL", "SCHLÜSSEL", "");
    out.ftpPageShown = ini.readBool("FTP", "ftp", false);
    out.ZS = backupListOf(ini);

    const IniFile defaults = loadOrEmpty(defaultsPath, nullptr);
    out.MitSSL = defaults.readBool("MF", "MITSSL", true);
    out.MitVZ = defaults.readBool("MF", "MITVZ", false);

    // NotFound and other read errors get different prefixes, and the path is set to the set file.
    if (!status) {
        Error e = status.error();
        e.message = (e.code == ErrorCode::NotFound ? "Sicherungsset nicht gefunden ("
                                                   : "Sicherungsset kann nicht gelesen werden (")
                    + e.message + ")";
        e.path = inif;
        return e;
    }
    return {};
}

std::string ReadDefaultSetName(const std::string& defaultsPath)
{
    // A missing file or key gives an empty name.
    return loadOrEmpty(defaultsPath, nullptr).readString("MF", "SetName", "");
}

}  // namespace tessaro
