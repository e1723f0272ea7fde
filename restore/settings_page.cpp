/*
 * Builds the page's line edits and check boxes, lays them out in a set group and an FTP group, and
 * binds each editable control to one member of the shared RestoreSetSettings through the
 * member-pointer tables m_texts and m_flags. User edits go into the model at once through
 * textEdited and toggled. showSettings walks the same tables the other way and fills every bound
 * control from the model, so a control stays in step with the model only once it is entered in a
 * table.
 */
#include "restore/settings_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tessarorest {

using tessaro::RestoreSetSettings;

SettingsPage::SettingsPage(RestoreSetSettings& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    // Each control is created with the page as parent, so Qt deletes it with the page, and gets
    // its member's name as object name.
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };
    const auto box = [this](const char* name, const char* caption) {
        auto* b = new QCheckBox(caption, this);
        b->setObjectName(name);
        return b;
    };

    // Edit1 is in neither table: nothing from it reaches the model, and only showSettings fills
    // it, from its argument.
    Edit1 = edit("Edit1");
    Edit1->setEnabled(false);
    Edit1->setToolTip("Name des Sicherungssets");
    eschlussel = edit("eschlussel");
    eschlussel->setEchoMode(QLineEdit::Password);
    eschlussel->setToolTip("Schlüssel, mit dem die Sicherung verschlüsselt wurde; leer: unverschlüsselt");
    // edZiel is disabled but bound, so showSettings shows the model's folder while textEdited can
    // never fire for it.
    edZiel = edit("edZiel");
    edZiel->setEnabled(false);
    EFTPHost = edit("EFTPHost");
    EFTPPort = edit("EFTPPort");
    EFTPPort->setMaximumWidth(80);
    EFTPUsername = edit("EFTPUsername");
    EFTPpassw = edit("EFTPpassw");
    EFTPpassw->setEchoMode(QLineEdit::Password);
    eVerzeichnis = edit("eVerzeichnis");
    EBasis = edit("EBasis");
    EProxy = edit("EProxy");
    // The proxy fields are hidden but bound, so the model's values are put into them and the user
    // never changes them.
    EProxy->hide();
    EproxyPort = edit("EproxyPort");
    EproxyPort->hide();
    CBPassive = box("CBPassive", "passiv");
    MitSSL = box("MitSSL", "Verschlüsselt übertragen");
    MitVZ = box("MitVZ", "Verzeichnisdienst nutzen Port 86 + 87");
    excl = new QPlainTextEdit(this);
    excl->setObjectName("excl");
    excl->hide();

    auto* setGroup = new QGroupBox("Sicherungs-Set", this);
    auto* setForm = new QFormLayout(setGroup);
    setForm->addRow("Datei:", Edit1);
    setForm->addRow("Ziel:", edZiel);
    setForm->addRow("Key f. Verschlüsselung:", eschlussel);

    auto* ftpGroup = new QGroupBox("FTP-Parameter", this);
    ftpGroup->setObjectName("gbftp");
    auto* ftpForm = new QFormLayout(ftpGroup);
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(EFTPHost, 1);
    hostRow->addSpacing(12);
    hostRow->addWidget(new QLabel("Port:", ftpGroup));
    hostRow->addWidget(EFTPPort);
    ftpForm->addRow("FTP-Server:", hostRow);
    ftpForm->addRow("Benutzer:", EFTPUsername);
    ftpForm->addRow("Passwort:", EFTPpassw);
    ftpForm->addRow("FTP-Basis:", EBasis);
    ftpForm->addRow("Verzeichnis:", eVerzeichnis);
    auto* flagsRow = new QHBoxLayout;
    flagsRow->addWidget(CBPassive);
    flagsRow->addWidget(MitSSL);
    flagsRow->addWidget(MitVZ);
    flagsRow->addStretch();
    ftpForm->addRow(flagsRow);

    auto* page = new QVBoxLayout(this);
    page->addWidget(setGroup);
    page->addWidget(ftpGroup);
    page->addStretch();

    m_texts = {
        {eschlussel, &RestoreSetSettings::eschlussel},   {edZiel, &RestoreSetSettings::edZiel},
        {EFTPHost, &RestoreSetSettings::EFTPHost},       {EFTPPort, &RestoreSetSettings::EFTPPort},
        {EFTPUsername, &RestoreSetSettings::EFTPUsername}, {EFTPpassw, &RestoreSetSettings::EFTPpassw},
        {eVerzeichnis, &RestoreSetSettings::eVerzeichnis}, {EBasis, &RestoreSetSettings::EBasis},
        {EProxy, &RestoreSetSettings::EProxy},           {EproxyPort, &RestoreSetSettings::EproxyPort},
    };
    m_flags = {
        {CBPassive, &RestoreSetSettings::CBPassive},
        {MitSSL, &RestoreSetSettings::MitSSL},
        {MitVZ, &RestoreSetSettings::MitVZ},
    };
    // The member pointer is copied into the lambda by value, so the connection does not refer back
    // to the vector element.
    for (const TextField& t : m_texts) {
        const auto field = t.field;
        // textEdited, unlike textChanged, does not fire for setText, so showSettings does not
        // write back into the model.
        connect(t.edit, &QLineEdit::textEdited, this,
                [this, field](const QString& text) { m_model.*field = text.toStdString(); });
    }
    for (const FlagField& f : m_flags) {
        const auto field = f.field;
        // toggled does fire for setChecked in showSettings; it then writes back the value just
        // read from the model, so the model stays the same.
        connect(f.box, &QCheckBox::toggled, this, [this, field](bool on) { m_model.*field = on; });
    }
}

void SettingsPage::showSettings(const QString& setFile)
{
    // The file name comes from the caller, not from the model.
    Edit1->setText(setFile);
    for (const TextField& t : m_texts)
        t.edit->setText(QString::fromStdString(m_model.*(t.field)));
    for (const FlagField& f : m_flags)
        f.box->setChecked(m_model.*(f.field));
}

}  // namespace tessarorest
