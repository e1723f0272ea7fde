/*
 * Builds the three-column settings page and wires the two mail checkboxes to the rules that keep
 * dependent controls consistent. The constructor creates each named control, fills in the
 * defaults, and lays out the controls in three columns. Version, log, start and shutdown controls
 * go on the left, mail and mail time in the middle, and FTP on the right. It then connects the
 * clicks. Both click slots change values first and then call updateEnabledStates. That method
 * derives every enabled state from the current checkbox values alone, so it can be called again
 * whenever values were set from outside.
 */
#include "backup_window/options_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "backup_window/qt_radio_group.h"
#include "sets/backup_set.h"

namespace {

// Creates a child line edit and gives it an object name, so the widget can be found by that name
// through Qt's object lookup.
QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

}  // namespace

OptionsPage::OptionsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet6");

    // Left column: versions, log, start, action after the run.
    VOpt = new RadioGroup("Versions-Optionen",
                          {"Ohne Begrenzung", "Begrenzung auf Alter (Tage)", "Begrenzung auf Anzahl Versionen"}, this);
    VOpt->setObjectName("VOpt");
    ETage = lineEdit(this, "ETage");
    EAnz = lineEdit(this, "EAnz");
    for (QLineEdit* e : {ETage, EAnz})
        e->setMaximumWidth(50);
    // The two edits sit beside their radio items, so each number is entered next to the limit it
    // belongs to.
    VOpt->setItemWidget(tessaro::kVOptByAge, ETage);
    VOpt->setItemWidget(tessaro::kVOptByCount, EAnz);
    // Starts with the count limit selected at 5 versions; the age field still carries its default
    // of 10 days for when the user switches.
    VOpt->setItemIndex(tessaro::kVOptByCount);
    ETage->setText("10");
    EAnz->setText("5");

    LOpt = new RadioGroup("Log-Fenster", {"vor jedem Backup löschen", "nie löschen"}, this);
    LOpt->setObjectName("LOpt");
    LOpt->setItemIndex(tessaro::kLOptNeverClear);

    EZOpt = new RadioGroup("Zeitpunkt für eMail", {"mit jeder Sicherung", "ein mal am Tag um:"}, this);
    EZOpt->setObjectName("EZOpt");
    uz = new QComboBox(this);
    uz->setObjectName("uz");
    // Editable so an hour can be typed, but NoInsert keeps typed text from being added to the list
    // of 24 hours.
    uz->setEditable(true);
    uz->setInsertPolicy(QComboBox::NoInsert);
    // Fills the hours 0 to 23 as two-digit text, e.g. 7 becomes "07", so the entries match the
    // "00" edit text set below.
    for (int h = 0; h < 24; ++h)
        uz->addItem(QString("%1").arg(h, 2, 10, QChar('0')));
    EZOpt->setItemWidget(tessaro::kEZOptDaily, uz);
    EZOpt->setItemIndex(tessaro::kEZOptEveryRun);
    uz->setEditText("00");

    cbkl = checkBox(this, "cbkl", "minimiert starten");
    cbAus = new QComboBox(this);
    cbAus->setObjectName("cbAus");
    cbAus->addItems({"PC Nach DS weiterlaufen lassen", "PC nach DS ausschalten", "PC nach DS in Energiesparmodus"});
    cbAus->setCurrentIndex(tessaro::kAusContinue);

    auto* left = new QVBoxLayout;
    left->addWidget(VOpt);
    left->addWidget(LOpt);
    left->addWidget(cbkl);
    left->addWidget(cbAus);
    left->addStretch();

    // Mail.
    gbemail = new QGroupBox("Email - Parameter", this);
    gbemail->setObjectName("gbemail");
    cbmail = checkBox(gbemail, "cbmail", "Mail nach Datensicherung senden");
    EmailA = lineEdit(gbemail, "EmailA");
    esmtphost = lineEdit(gbemail, "esmtphost");
    cbSMTPkw = checkBox(gbemail, "cbSMTPkw", "mit Authentifizierung");
    // Authentication starts on, so the user name and password fields start enabled.
    cbSMTPkw->setChecked(true);
    esmtpusername = lineEdit(gbemail, "esmtpusername");
    esmtppassw = lineEdit(gbemail, "esmtppassw");
    esmtppassw->setEchoMode(QLineEdit::Password);
    EBetreff = lineEdit(gbemail, "EBetreff");
    auto* mailForm = new QFormLayout(gbemail);
    mailForm->addRow(cbmail);
    mailForm->addRow("E-Mail-Adresse", EmailA);
    mailForm->addRow("SMTP-Host", esmtphost);
    mailForm->addRow(cbSMTPkw);
    mailForm->addRow("Username", esmtpusername);
    mailForm->addRow("Passwort", esmtppassw);
    mailForm->addRow("Betreffzeile:", EBetreff);

    // Shown instead of the two groups while the internet switch is off, so
    // the empty page explains itself.
    internetOffNote = new QLabel("Mail-Bericht und FTP-Übertragung sind in dieser Installation ausgeschaltet "
                                 "(tessaro.ini: [PROG] MInternet).",
                                 this);
    internetOffNote->setObjectName("internetOffNote");
    internetOffNote->setWordWrap(true);
    // Hidden by default, so a freshly built page shows both groups.
    internetOffNote->hide();

    auto* middle = new QVBoxLayout;
    middle->addWidget(internetOffNote);
    middle->addWidget(gbemail);
    middle->addWidget(EZOpt);
    middle->addStretch();

    // FTP.
    gbftp = new QGroupBox("FTP-Parameter", this);
    gbftp->setObjectName("gbftp");
    cbFTP = checkBox(gbftp, "cbFTP", "Daten nach Sicherung auf FTP-Server übertragen");
    EFTPHost = lineEdit(gbftp, "EFTPHost");
    EFTPPort = lineEdit(gbftp, "EFTPPort");
    EFTPPort->setMaximumWidth(60);
    EFTPUsername = lineEdit(gbftp, "EFTPUsername");
    EFTPpassw = lineEdit(gbftp, "EFTPpassw");
    EFTPpassw->setEchoMode(QLineEdit::Password);
    EBasis = lineEdit(gbftp, "EBasis");
    eVerzeichnis = lineEdit(gbftp, "eVerzeichnis");
    // The proxy is carried in the set but never used for a connection.
    EProxy = lineEdit(gbftp, "EProxy");
    EproxyPort = lineEdit(gbftp, "EproxyPort");
    EProxy->hide();
    EproxyPort->hide();
    CBPassive = checkBox(gbftp, "CBPassive", "passiv");
    MitSSL = checkBox(gbftp, "MitSSL", "Verschlüsselt übertragen");
    MitSSL->setChecked(true);
    MitVZ = checkBox(gbftp, "MitVZ", "Verzeichnisdienst nutzen Port 86 + 87");
    cbdebug = checkBox(gbftp, "cbdebug", "Debug");
    CBNoFTP = checkBox(gbftp, "CBNoFTP", "Kein FTP ohne VS");
    Button11 = new QPushButton("Verbindung testen", gbftp);
    Button11->setObjectName("Button11");

    // The labels of the restore program's FTP settings.
    auto* ftpForm = new QFormLayout;
    ftpForm->addRow("FTP-Server:", EFTPHost);
    ftpForm->addRow("Port:", EFTPPort);
    ftpForm->addRow("Benutzer:", EFTPUsername);
    ftpForm->addRow("Passwort:", EFTPpassw);
    ftpForm->addRow("FTP-Basis:", EBasis);
    ftpForm->addRow("Verzeichnis:", eVerzeichnis);
    auto* flags = new QGridLayout;
    flags->addWidget(CBPassive, 0, 0);
    flags->addWidget(cbdebug, 0, 1);
    flags->addWidget(MitSSL, 1, 0);
    flags->addWidget(CBNoFTP, 1, 1);
    flags->addWidget(MitVZ, 2, 0, 1, 2);
    auto* ftpBox = new QVBoxLayout(gbftp);
    ftpBox->addWidget(cbFTP);
    ftpBox->addLayout(ftpForm);
    ftpBox->addLayout(flags);
    ftpBox->addWidget(Button11, 0, Qt::AlignLeft);
    ftpBox->addWidget(EProxy);
    ftpBox->addWidget(EproxyPort);

    auto* right = new QVBoxLayout;
    right->addWidget(gbftp);
    right->addStretch();

    // Stretch 0 keeps the left column at its natural width, while the middle and right columns
    // share any extra width equally.
    auto* page = new QHBoxLayout(this);
    page->addLayout(left, 0);
    page->addLayout(middle, 1);
    page->addLayout(right, 1);

    // Connected to clicked rather than toggled, so only user clicks run the rules; setChecked from
    // code changes no other value.
    connect(cbmail, &QCheckBox::clicked, this, &OptionsPage::cbmailClick);
    connect(cbSMTPkw, &QCheckBox::clicked, this, &OptionsPage::cbSMTPkwClick);
    // Brings the enabled states in line with the defaults: mail off leaves LOpt enabled and
    // cbSMTPkw disabled, and the checked cbSMTPkw enables both user fields.
    updateEnabledStates();
}

void OptionsPage::cbmailClick(bool checked)
{
    // The mail carries the log of its run only.
    if (checked)
        LOpt->setItemIndex(tessaro::kLOptClearBeforeRun);
    // Runs after the index change, so LOpt is set to clearing before it becomes disabled;
    // unchecking keeps the chosen index and only re-enables LOpt.
    updateEnabledStates();
}

void OptionsPage::cbSMTPkwClick(bool checked)
{
    // Clearing happens only on uncheck; checking again leaves the fields empty for the user to
    // refill.
    if (!checked) {
        esmtpusername->clear();
        esmtppassw->clear();
    }
    updateEnabledStates();
}

void OptionsPage::updateEnabledStates()
{
    LOpt->setEnabled(!cbmail->isChecked());
    cbSMTPkw->setEnabled(cbmail->isChecked());
    // The user fields follow cbSMTPkw alone, so with mail off but authentication still checked
    // they stay enabled while cbSMTPkw itself is disabled.
    esmtpusername->setEnabled(cbSMTPkw->isChecked());
    esmtppassw->setEnabled(cbSMTPkw->isChecked());
}
