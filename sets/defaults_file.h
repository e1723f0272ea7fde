#pragma once
// The defaults file "tessaro.ini": read by both programs at start, written by
// neither. Where it lives: system/host.h defaultsFilePath() (the Windows
// directory on Windows, /etc/tessaro.ini on POSIX, or the file named by the
// environment variable TESSARO_INI).

#include <string>

#include "sets/backup_set.h"
#include "system/result.h"

namespace tessaro {

// Defaults of the FTP time limits (see ProgramDefaults).
inline constexpr int kDefaultFtpReplySeconds = 120;
inline constexpr int kDefaultFtpMinRate = 1024;
inline constexpr int kDefaultFtpStepBaseSeconds = 1800;

// What the defaults file feeds besides the settings of a set.
struct ProgramDefaults {
    // [MF] "SetName": the set the program works on when it is started
    // without one (the window's `Edit1`). The set itself is not read.
    std::string SetName;
    // [PROG] "MInternet": the program-wide switch for mail and FTP. Off hides
    // the mail and FTP settings and unchecks cbmail and cbFTP each time the
    // window is shown.
    bool MInternet = false;
    // [PROG] "Worker": how many threads write version files during a backup
    // and restored files during a restore. 0 (the default) or a missing
    // key: one per core; 1: everything on the run's own thread. The
    // environment variable TESSARO_WORKERS, when set to a number, wins.
    int Worker = 0;
    // [PROG] "ZlibKompatibel": version files are deflated by zlib at level
    // 1, byte for byte what zlib makes, for an installation that compares
    // bodies with another's byte for byte. Off (the default): the faster
    // deflater of the build (store/compression.h, BodyDeflater); its bodies
    // are read by every reader just the same.
    bool ZlibKompatibel = false;
    // [PROG] "Nachholen": a daily run missed while the computer was off or
    // asleep (an hourly or 15-minute one: the last missed) is offered at
    // start and after a wake-up (run/catch_up.h). Off by default.
    bool Nachholen = false;
    // [PROG] "WarnTage": warn when the last successful run is this many
    // days old (run/overdue_warning.h); 0 (default) or less: never.
    int WarnTage = 0;
    // [PROG] "SMTPOhneTLS": names of mail servers (separated by commas or
    // blanks) to which the report mail's password may go without TLS.
    // Empty (the default): to none; a server without STARTTLS then gets no
    // login and no mail.
    std::string SMTPOhneTLS;
    // [PROG] "SMTPCADatei": a PEM file of CA certificates trusted for the
    // mail server in addition to the system's (a company CA).
    std::string SMTPCADatei;
    // [PROG] "FtpZeitlimit": seconds within which an FTP server's whole
    // reply (greeting, command reply, TLS handshake) must have arrived;
    // also how long a transfer may move nothing, and the window of the
    // floor rate. Default 120; values below 1 count as 1.
    int FtpZeitlimit = kDefaultFtpReplySeconds;
    // [PROG] "FtpMindestrate": bytes a second an FTP transfer must reach
    // over each such window, or it is cut. Default 1024; 0: no floor (and
    // then no deadline for the FTP steps either, see FtpFrist).
    int FtpMindestrate = kDefaultFtpMinRate;
    // [PROG] "FtpFrist": seconds the FTP steps of a run (upload and remote
    // purge together) may take, plus the time the bytes sent take at the
    // floor rate. Default 1800; 0: no deadline.
    int FtpFrist = kDefaultFtpStepBaseSeconds;
};

// Fills `set` and `defaults` from the defaults file `fn`, key by key; a
// missing file or key gives the default of that key (no message). Several
// defaults differ from those of a set file (VOpt by count, EAnz "20",
// CBNoFTP off). [MF] "ZuSichern" replaces the backup list by its value as
// the only entry; an empty value empties the list. Settings the defaults file
// does not cover (uz, EZOpt, targets, key, the exclusion list, ...) keep
// their values.
//
// MitSSL (default on) and MitVZ (default off) come only from here; reading a
// set afterwards leaves them.
//
// Returns success when the file was read, NotFound when it does not exist,
// another error when it could not be read; the values are set in every case.
Status ReadTessaroIni(BackupSet& set, ProgramDefaults& defaults, const std::string& fn);

// [PROG] "Worker" of the defaults file `fn`, or TESSARO_WORKERS when that is
// set to a number (0: one worker per core; see ProgramDefaults::Worker).
int ReadWorkerSetting(const std::string& fn);

// The program-wide internet switch applied to a set: off unchecks
// "Mail nach Datensicherung senden" (cbmail) and "Daten nach Sicherung auf
// FTP-Server übertragen" (cbFTP), so no run mails or uploads and the next
// Writeini stores both off; on leaves them as they are. The window applies
// it each time it is shown (ApplyInternetSwitch), tessarocli after reading
// the set.
void ApplyInternetSwitch(BackupSet& set, bool MInternet);

}  // namespace tessaro
