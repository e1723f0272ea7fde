#pragma once
// The page "Einstellungen" (TabSheet6) of the backup window: version
// policy (VOpt with ETage and EAnz), log option (LOpt), mail time (EZOpt
// with the hour uz), "minimiert starten" (cbkl), the action after a run
// (cbAus), the mail group gbemail and the FTP group gbftp with the button
// "Verbindung testen".
//
// The rules that tie the mail controls together live here:
// - cbmail switched on by the user sets LOpt to "vor jedem Backup löschen";
//   switched off it leaves LOpt as it is;
// - cbSMTPkw unchecked by the user empties esmtpusername and esmtppassw;
// - enabled states follow the values, after a click and after a set was
//   shown (updateEnabledStates): LOpt disabled and cbSMTPkw enabled while
//   cbmail is on; the user fields enabled while cbSMTPkw is on.
// Reading a set changes no value (a set keeps what it holds); only the
// user's clicks do.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RadioGroup;

class OptionsPage : public QWidget {
    Q_OBJECT

public:
    explicit OptionsPage(QWidget* parent = nullptr);

    RadioGroup* VOpt = nullptr;  // "Versions-Optionen"
    QLineEdit* ETage = nullptr;  // beside "Begrenzung auf Alter (Tage)"
    QLineEdit* EAnz = nullptr;   // beside "Begrenzung auf Anzahl Versionen"
    RadioGroup* LOpt = nullptr;  // "Log-Fenster"
    RadioGroup* EZOpt = nullptr; // "Zeitpunkt für eMail"
    QComboBox* uz = nullptr;     // hour of the once-a-day mail, beside item 1
    QCheckBox* cbkl = nullptr;   // "minimiert starten"
    QComboBox* cbAus = nullptr;  // action after a run

    QGroupBox* gbemail = nullptr;  // "Email - Parameter"
    QCheckBox* cbmail = nullptr;
    QLineEdit* EmailA = nullptr;
    QLineEdit* esmtphost = nullptr;
    QCheckBox* cbSMTPkw = nullptr;
    QLineEdit* esmtpusername = nullptr;
    QLineEdit* esmtppassw = nullptr;  // masked
    QLineEdit* EBetreff = nullptr;

    QGroupBox* gbftp = nullptr;  // "FTP-Parameter"
    QCheckBox* cbFTP = nullptr;
    QLineEdit* EFTPHost = nullptr;
    QLineEdit* EFTPPort = nullptr;
    QLineEdit* EFTPUsername = nullptr;
    QLineEdit* EFTPpassw = nullptr;  // masked
    QLineEdit* EBasis = nullptr;     // "FTP-Basis"
    QLineEdit* eVerzeichnis = nullptr;
    QLineEdit* EProxy = nullptr;      // hidden
    QLineEdit* EproxyPort = nullptr;  // hidden
    QCheckBox* CBPassive = nullptr;   // "passiv"
    QCheckBox* MitSSL = nullptr;      // "Verschlüsselt übertragen"
    QCheckBox* MitVZ = nullptr;       // "Verzeichnisdienst nutzen Port 86 + 87"
    QCheckBox* cbdebug = nullptr;     // "Debug"
    QCheckBox* CBNoFTP = nullptr;     // "Kein FTP ohne VS"
    QPushButton* Button11 = nullptr;  // "Verbindung testen"
    // Says why mail and FTP are missing while the internet switch is off.
    QLabel* internetOffNote = nullptr;

    // Enabled states that follow the values of cbmail and cbSMTPkw.
    void updateEnabledStates();

public slots:
    void cbmailClick(bool checked);
    void cbSMTPkwClick(bool checked);
};
