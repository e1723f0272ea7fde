/*
 * Builds the three-step folder-restore page and turns its controls into a tessaro::RestorePage.
 * Choosing a drive resets the folder list's root, and each new current folder fills zdlbGes and
 * StartDir through zdlbdirChange. The Art and Version radio groups are read and set by button id.
 * Their handlers enable Zieldir and its button only for Art id 1, and Erldat and Erltime only for
 * kVersionUpTo. The folder button runs its dialog between ZieldirBeforeDialog and
 * ZieldirAfterDialog.
 */
#include "restore/folder_restore_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "restore/qt_file_lists.h"
#include "restore/qt_restore_dialogs.h"

namespace tessarorest {
namespace {

// ZieldirBeforeDialog turns each of these characters in Zieldir into a blank before the text goes
// to the folder dialog.
const QString kMacron = QString::fromUtf8("\xC2\xAF");  // "¯"

// A captioned group of radio buttons addressed by index.
QGroupBox* choiceGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items,
                       QButtonGroup*& buttons)
{
    // The button group is parented to the box, so it is deleted with it. buttons is an
    // out-parameter that the caller keeps in order to read and set the choice.
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    buttons = new QButtonGroup(box);
    buttons->setExclusive(true);
    auto* layout = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box);
        b->setObjectName(QString("%1_%2").arg(name).arg(i));
        // The id is the item's index, so checkedId and button(index) map straight onto the
        // position in items. checkedId gives -1 while no button is checked.
        buttons->addButton(b, i);
        layout->addWidget(b);
    }
    return box;
}

}  // namespace

FolderRestorePage::FolderRestorePage(QWidget* parent) : QWidget(parent)
{
    // Step 1.
    auto* step1 = new QGroupBox("Schritt 1: Auswahl der Datensicherung", this);
    step1->setObjectName("GroupBox1");
    Drives = new DriveBox(step1);
    Drives->setObjectName("Drives");
    zdlbdir = new FolderList(step1);
    zdlbdir->setObjectName("zdlbdir");
    zdlbGes = new FileList(step1);
    zdlbGes->setObjectName("zdlbGes");
    auto* step1Layout = new QVBoxLayout(step1);
    step1Layout->addWidget(Drives);
    step1Layout->addWidget(zdlbdir, 3);
    step1Layout->addWidget(zdlbGes, 2);

    // Step 2.
    auto* step2 = new QGroupBox("2. Schritt: Auswahl des Zielverzeichnisses und der Version", this);
    step2->setObjectName("GroupBox2");
    StartDir = new QLineEdit(step2);
    StartDir->setObjectName("StartDir");
    // Read-only: zdlbdirChange writes it from the folder list's current folder.
    StartDir->setReadOnly(true);
    StartDir->setToolTip("Der Ordner der Datensicherung, der zurückgeladen wird (links gewählt)");
    Art = choiceGroup(step2, "Art", "Ziel",
                      {"auf Ursprungspfad zurückkopieren", "auf neues Verzeichnis zurückkopieren"}, ArtButtons);
    Zieldir = new QLineEdit(step2);
    Zieldir->setObjectName("Zieldir");
    ZieldirButton = new QPushButton("...", step2);
    ZieldirButton->setObjectName("ZieldirButton");
    ZieldirButton->setToolTip("Zielverzeichnis auswählen");
    ZieldirButton->setFixedWidth(32);
    auto* step2Layout = new QVBoxLayout(step2);
    auto* startRow = new QFormLayout;
    startRow->addRow("Startverzeichnis:", StartDir);
    step2Layout->addLayout(startRow);
    step2Layout->addWidget(Art);
    step2Layout->addWidget(new QLabel("Neues Startverzeichnis:", step2));
    auto* zielRow = new QHBoxLayout;
    zielRow->addWidget(Zieldir, 1);
    zielRow->addWidget(ZieldirButton);
    step2Layout->addLayout(zielRow);

    // Step 3.
    auto* step3 = new QGroupBox("3. Schritt: Version die zurückgeladen werden soll", this);
    step3->setObjectName("GroupBox3");
    Version = choiceGroup(step3, "Version", "Version",
                          {"Ursprungsversion zurückladen ", "Version bis einschl. Datum", "neueste Version zurückladen"},
                          VersionButtons);
    // Erldat starts at today and Erltime at 23:59. restorePage reads both back as display text, so
    // it gets strings in dd.MM.yyyy and hh:mm form.
    Erldat = new QDateEdit(QDate::currentDate(), step3);
    Erldat->setObjectName("Erldat");
    Erldat->setDisplayFormat("dd.MM.yyyy");
    Erldat->setCalendarPopup(true);
    Erltime = new QLineEdit(step3);
    Erltime->setObjectName("Erltime");
    // The mask 99:99 asks for two digits, a colon and two digits; the mask itself puts no range on
    // the digits.
    Erltime->setInputMask("99:99");
    Erltime->setText("23:59");
    Erltime->setMaximumWidth(70);
    frag = new QCheckBox("vor Überschreiben nachfragen", step3);
    frag->setObjectName("frag");
    frag->setChecked(true);
    Button2 = new QPushButton("Zurückladen", step3);
    Button2->setObjectName("Button2");
    QFont bold = Button2->font();
    bold.setBold(true);
    Button2->setFont(bold);
    auto* step3Layout = new QVBoxLayout(step3);
    step3Layout->addWidget(Version);
    auto* momentRow = new QHBoxLayout;
    momentRow->addWidget(new QLabel("Datum:", step3));
    momentRow->addWidget(Erldat);
    momentRow->addSpacing(8);
    momentRow->addWidget(new QLabel("Uhrzeit:", step3));
    momentRow->addWidget(Erltime);
    momentRow->addStretch();
    step3Layout->addLayout(momentRow);
    step3Layout->addWidget(frag);
    step3Layout->addWidget(Button2);

    auto* right = new QVBoxLayout;
    right->addWidget(step2);
    right->addWidget(step3);
    right->addStretch();
    auto* page = new QHBoxLayout(this);
    page->addWidget(step1, 1);
    page->addLayout(right, 1);

    // Both setters also run their handlers, so the enabled state of Zieldir, its button, Erldat
    // and Erltime matches the first choices before any click.
    setArtIndex(0);
    setVersionIndex(tessaro::kVersionNewest);

    connect(Drives, &DriveBox::driveChanged, zdlbdir, &FolderList::setRoot);
    connect(zdlbdir, &FolderList::directoryChanged, this, &FolderRestorePage::zdlbdirChange);
    connect(ArtButtons, &QButtonGroup::idClicked, this, &FolderRestorePage::ArtClick);
    // The lambda re-applies the checked id, which only updates whether Erldat and Erltime are
    // enabled; the clicked id is not needed.
    connect(VersionButtons, &QButtonGroup::idClicked, this, [this](int) { setVersionIndex(versionIndex()); });
    connect(ZieldirButton, &QPushButton::clicked, this, &FolderRestorePage::ZieldirButtonClick);
}

void FolderRestorePage::goTo(const QString& folder)
{
    Drives->setDriveFor(folder);
    zdlbdir->setRoot(Drives->drive());
    zdlbdir->setDirectory(folder);
}

int FolderRestorePage::artIndex() const
{
    return ArtButtons->checkedId();
}

void FolderRestorePage::setArtIndex(int index)
{
    // An index with no button leaves the checked button as it is but still refreshes the enabled
    // state.
    if (QAbstractButton* b = ArtButtons->button(index))
        b->setChecked(true);
    ArtClick();
}

int FolderRestorePage::versionIndex() const
{
    return VersionButtons->checkedId();
}

void FolderRestorePage::setVersionIndex(int index)
{
    if (QAbstractButton* b = VersionButtons->button(index))
        b->setChecked(true);
    // The moment matters only for "Version bis einschl. Datum".
    const bool upTo = versionIndex() == tessaro::kVersionUpTo;
    Erldat->setEnabled(upTo);
    Erltime->setEnabled(upTo);
}

tessaro::RestorePage FolderRestorePage::restorePage() const
{
    tessaro::RestorePage p;
    p.StartDir = StartDir->text().toStdString();
    // Art and Version are button ids. Art 0 is the original path and 1 is a new folder; Version's
    // ids follow the order of its three captions.
    p.Art = artIndex();
    p.Zieldir = Zieldir->text().toStdString();
    p.Version = versionIndex();
    p.Erldat = Erldat->text().toStdString();
    p.Erltime = Erltime->text().toStdString();
    p.frag = frag->isChecked();
    return p;
}

void FolderRestorePage::zdlbdirChange()
{
    const QString folder = zdlbdir->directory();
    zdlbGes->setDirectory(folder);
    StartDir->setText(folder);
}

void FolderRestorePage::ArtClick()
{
    // Only id 1, "auf neues Verzeichnis zurückkopieren", needs a target folder. With 0, or with no
    // choice, both controls are disabled.
    const bool newFolder = artIndex() == 1;
    Zieldir->setEnabled(newFolder);
    ZieldirButton->setEnabled(newFolder);
}

void FolderRestorePage::ZieldirBeforeDialog()
{
    QString text = Zieldir->text();
    text.replace(kMacron, " ");
    Zieldir->setText(text);
}

void FolderRestorePage::ZieldirAfterDialog()
{
    QString text = Zieldir->text();
    if (!text.isEmpty() && !text.endsWith('/') && !text.endsWith(QDir::separator()))
        Zieldir->setText(text + QDir::separator());
}

void FolderRestorePage::ZieldirButtonClick()
{
    ZieldirBeforeDialog();
    // The dialog starts at Zieldir's text after the macron replacement; an empty result keeps the
    // old text.
    const QString chosen = restoreDialogs().chooseFolder(this, "Zielverzeichnis auswählen", Zieldir->text());
    if (!chosen.isEmpty())
        Zieldir->setText(QDir::toNativeSeparators(chosen));
    // This runs even when nothing was chosen, so whatever text is left in Zieldir ends in a
    // separator either way.
    ZieldirAfterDialog();
}

}  // namespace tessarorest
