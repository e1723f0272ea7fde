#pragma once
// The settings of one backup set as a plain value.
//
// Each member carries the name of the main-window control that shows it, so
// the window copies members to and from its controls one to one; the run,
// the FTP, mail and store code read them from here. A default-constructed
// BackupSet holds the window's state before any file was read; reading the
// defaults file (defaults_file.h) and then a set file (set_file.h) overwrite
// it.
//
// Text fields hold UTF-8 exactly as typed; flags are bools; choices hold the
// index of the selected item, kNoChoice when none is selected.

#include <string>
#include <vector>

namespace tessaro {

inline constexpr int kNoChoice = -1;

// Choices of VOpt ("Versions-Optionen").
inline constexpr int kVOptUnlimited = 0;  // "Ohne Begrenzung"
inline constexpr int kVOptByAge = 1;      // "Begrenzung auf Alter (Tage)"
inline constexpr int kVOptByCount = 2;    // "Begrenzung auf Anzahl Versionen"
// Choices of LOpt ("Log-Fenster").
inline constexpr int kLOptClearBeforeRun = 0;  // "vor jedem Backup löschen"
inline constexpr int kLOptNeverClear = 1;      // "nie löschen"
// Choices of EZOpt ("Zeitpunkt für eMail").
inline constexpr int kEZOptEveryRun = 0;  // "mit jeder Sicherung"
inline constexpr int kEZOptDaily = 1;     // "ein mal am Tag um:"
// Choices of cbAus (action after a run); the set file stores 0, -1, -2.
inline constexpr int kAusContinue = 0;  // "PC Nach DS weiterlaufen lassen"
inline constexpr int kAusShutdown = 1;  // "PC nach DS ausschalten"
inline constexpr int kAusStandby = 2;   // "PC nach DS in Energiesparmodus"

struct BackupSet {
    // Schedule ([Interval]).
    std::string edIntervall;  // schedule text, e.g. "täglich um 5:00" or "1h"
    std::string mi = "00";    // minute offset "Zeitversatz in Minuten"

    // Mail report ([MAIL]).
    std::string EmailA;         // sender, reply address and recipients
    std::string esmtphost;      // SMTP server
    std::string esmtpusername;  // SMTP user name
    std::string esmtppassw;     // SMTP password, kept in the clear
    std::string EBetreff;       // free part of the subject line
    std::string uz = "00";      // hour of the once-a-day mail, "00".."23"
    int EZOpt = kEZOptEveryRun;
    bool cbmail = false;   // "Mail nach Datensicherung senden"
    bool cbSMTPkw = true;  // "mit Authentifizierung"

    // Last run ([DONE]): German date and time, "-----" when there was none.
    std::string EdZul = "-----";

    // FTP upload ([FTP]).
    bool cbFTP = false;      // "Daten nach Sicherung auf FTP-Server übertragen"
    bool cbdebug = false;    // "Debug"
    bool CBPassive = false;  // "passiv"
    // "Verschlüsselt übertragen" and "Verzeichnisdienst nutzen Port 86 + 87":
    // written to a set but only ever taken from the defaults file.
    bool MitSSL = true;
    bool MitVZ = false;
    bool CBNoFTP = true;  // "Kein FTP ohne VS"
    std::string EFTPHost;
    std::string EFTPUsername;
    std::string EProxy;  // handed on, never used for a connection
    std::string EFTPPort = "21";
    std::string EproxyPort;
    std::string EFTPpassw;  // kept in the clear
    std::string eVerzeichnis;          // remote folder of this set
    std::string EBasis = "private/";   // "FTP-Basis"

    // Store key ([SCHLÜSSEL]); empty means no encryption.
    std::string eschlussel;

    // Version policy and options ([OPT]).
    std::string ETage = "10";  // age limit in days
    std::string EAnz = "5";    // number of versions kept
    int VOpt = kVOptByCount;
    int LOpt = kLOptNeverClear;
    bool cbkl = false;  // "minimiert starten"
    int cbAus = kAusContinue;

    // Targets ([Ziel]), stored exactly as typed.
    std::string edZiel1;  // target folder of the store
    std::string EdZiel2;  // replacement target

    // Backup list ([Quelle]): entries with their mode characters ("*", ":").
    std::vector<std::string> ZS;
    // Exclusion list ([exclude]): path fragments matched without regard to case.
    std::vector<std::string> excl = {".pst", ".tmp", "RECYCLER"};

    bool operator==(const BackupSet&) const = default;
};

}  // namespace tessaro
