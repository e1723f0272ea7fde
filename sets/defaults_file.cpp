/*
 * Reads the program's defaults file into a ProgramDefaults and into the mail, FTP, version and
 * schedule fields of a BackupSet. ReadTessaroIni uses an empty IniFile when loading fails, so
 * every key takes its default, and it reports the load error only after all fields are set.
 * workerSetting lets the TESSARO_WORKERS environment variable override [PROG] "Worker", and
 * ReadWorkerSetting reads just that value. ApplyInternetSwitch is applied separately to a set that
 * has already been read.
 */
#include "sets/defaults_file.h"

#include <algorithm>

#include "sets/ini_file.h"

#include <cstdlib>

namespace tessaro {

namespace {

int workerSetting(const IniFile& ini)
{
    // The variable counts only when strtol consumes it to its end and the number lies in 0..1000.
    // For example, "8" gives 8, while "8x", "2000" or "-3" fall through to the file.
    if (const char* env = std::getenv("TESSARO_WORKERS"); env && *env) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end && *end == '\0' && n >= 0 && n <= 1000)
            return static_cast<int>(n);
    }
    // A missing key or a value that is not an integer gives 0.
    return ini.readInteger("PROG", "Worker", 0);
}

}  // namespace

int ReadWorkerSetting(const std::string& fn)
{
    auto loaded = IniFile::load(fn);
    // A file that cannot be loaded reads as empty, so the result is the environment value or 0.
    return workerSetting(loaded ? *loaded : IniFile());
}

Status ReadTessaroIni(BackupSet& set, ProgramDefaults& defaults, const std::string& fn)
{
    auto loaded = IniFile::load(fn);
    // Moves the loaded file out when there is one; otherwise the empty file makes each read below
    // return its default.
    const IniFile ini = loaded ? std::move(*loaded) : IniFile();

    defaults.MInternet = ini.readBool("PROG", "MInternet", false);
    defaults.Worker = workerSetting(ini);
    defaults.ZlibKompatibel = ini.readBool("PROG", "ZlibKompatibel", false);
    defaults.Nachholen = ini.readBool("PROG", "Nachholen", false);
    // Out-of-range values are clamped rather than rejected. For example, WarnTage=-5 gives 0 and
    // FtpZeitlimit=0 gives 1.
    defaults.WarnTage = std::max(0, ini.readInteger("PROG", "WarnTage", 0));
    defaults.SMTPOhneTLS = ini.readString("PROG", "SMTPOhneTLS", "");
    defaults.SMTPCADatei = ini.readString("PROG", "SMTPCADatei", "");
    defaults.FtpZeitlimit = std::max(1, ini.readInteger("PROG", "FtpZeitlimit", kDefaultFtpReplySeconds));
    defaults.FtpMindestrate = std::max(0, ini.readInteger("PROG", "FtpMindestrate", kDefaultFtpMinRate));
    defaults.FtpFrist = std::max(0, ini.readInteger("PROG", "FtpFrist", kDefaultFtpStepBaseSeconds));

    set.cbmail = ini.readBool("MF", "Mailsenden", false);
    set.EmailA = ini.readString("MF", "maila", "");
    set.esmtphost = ini.readString("MF", "smtphost", "");
    set.esmtpusername = ini.readString("MF", "smtpusername", "");
    set.esmtppassw = ini.readString("MF", "smtppassw", "");
    set.EBetreff = ini.readString("MF", "betreff", "Firma xx");
    set.EFTPHost = ini.readString("MF", "ftphost", "");
    set.EFTPUsername = ini.readString("MF", "ftpusername", "");
    set.EFTPpassw = ini.readString("MF", "ftppassw", "");
    set.eVerzeichnis = ini.readString("MF", "verzeichnis", "");
    set.EBasis = ini.readString("MF", "FTPBasis", "private/");
    set.EProxy = ini.readString("MF", "proxy", "");
    set.EproxyPort = ini.readString("MF", "proxyport", "");
    set.CBPassive = ini.readBool("MF", "Passiv", false);
    set.cbFTP = ini.readBool("MF", "FTPSenden", false);
    set.CBNoFTP = ini.readBool("MF", "FTPOhneVS", false);

    // A non-empty value becomes the only backup entry; an empty or missing one leaves the list
    // empty.
    const std::string zuSichern = ini.readString("MF", "ZuSichern", "");
    set.ZS.clear();
    if (!zuSichern.empty())
        set.ZS.push_back(zuSichern);

    defaults.SetName = ini.readString("MF", "SetName", "");
    set.MitSSL = ini.readBool("MF", "MITSSL", true);
    set.MitVZ = ini.readBool("MF", "MITVZ", false);

    // Same choice rule as in a set: above the last item the last, below 0 none.
    const int art = ini.readInteger("VERS", "Art", kVOptByCount);
    // The default here is kVOptByCount, unlike a set file, which defaults to 0.
    set.VOpt = art > kVOptByCount ? kVOptByCount : (art < 0 ? kNoChoice : art);
    set.ETage = ini.readString("VERS", "Tage", "10");
    set.EAnz = ini.readString("VERS", "Versionen", "20");

    set.edIntervall = ini.readString("ZEITPUNKT", "art", "täglich um 5:00");
    set.mi = ini.readString("ZEITPUNKT", "Min", "00");

    // Reached only after every field is set, so callers get usable defaults even on error. The
    // message wraps the load error's own text and records the path.
    if (!loaded) {
        Error e = loaded.error();
        e.message = "Vorgabedatei kann nicht gelesen werden (" + e.message + ")";
        e.path = fn;
        return e;
    }
    return {};
}

void ApplyInternetSwitch(BackupSet& set, bool MInternet)
{
    // When the switch is on, cbmail and cbFTP keep whatever the set holds.
    if (MInternet)
        return;
    set.cbmail = false;
    set.cbFTP = false;
}

}  // namespace tessaro
