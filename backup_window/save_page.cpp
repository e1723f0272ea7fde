/*
 * Builds the "Sichern" page. The constructor creates the state block, the set file field, the
 * settings grid, the exclusion list and the backup list ZS with its add buttons, and arranges them
 * in one page grid. The add buttons are generated from kAddButtons, whose entries decide the group
 * box, the dialog and the prefix written before each added path. Dialogs run through
 * backupDialogs() and start from desktopFolder(). The page filters ZS's key releases itself so
 * Delete removes an entry, and showState restyles the state block on each call.
 */
#include "backup_window/save_page.h"

#include <QDir>
#include <QEvent>
#include <QColor>
#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QPixmap>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include "backup_window/qt_backup_dialogs.h"
#include "run/schedule.h"

// Entries of one group must be adjacent, because the constructor opens a new group box whenever
// the title differs from the previous entry's. A null folderTitle picks the file dialog, and
// anything else picks the folder dialog with that title. The prefix goes before the chosen path in
// ZS: the fourth entry turns a chosen file into "*" followed by its path.
const SavePage::AddButton SavePage::kAddButtons[6] = {
    {"Button3", "Sicherung mehrerer Versionen", "Verzeichnis hinzufügen", "Sicherung mit mehreren Versionen",
     "Verzeichnis für Sicherung mehrere Versionen wählen", ""},
    {"Button2", "Sicherung mehrerer Versionen", "einzelne Datei hinzufügen", "Sicherung mit mehreren Versionen",
     nullptr, ""},
    {"Button1", "nur neueste Versionen sichern", "Verzeichnis hinzufügen",
     "immer nur die neueste Version wird gesichert", "Verzeichnis für Sichernung neueste Version wählen", "*"},
    {"Button12", "nur neueste Versionen sichern", "einzelne Datei hinzufügen",
     "immer nur die neueste Version wird gesichert", nullptr, "*"},
    {"Button13", "Original-Versionen sichern", "Verzeichnis hinzufügen", "",
     "Verzeichnis für Original-Sicherung wählen", ":"},
    {"Button14", "Original-Versionen sichern", "einzelne Datei hinzufügen", "", nullptr, ":"},
};

// Falls back to the home folder when the platform reports no desktop location or that folder does
// not exist on disk.
QString desktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return desktop;
    return QDir::homePath();
}

namespace {

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QToolButton* browseButton(QWidget* parent, const QString& name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText("…");
    b->setToolTip("Verzeichnis wählen");
    return b;
}

// Puts field and button in one margin-less row, with the field taking all spare width. The
// returned container goes into the grid, not the field itself.
QWidget* withButton(QWidget* parent, QWidget* field, QWidget* button)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(field, 1);
    row->addWidget(button);
    return box;
}

}  // namespace

SavePage::SavePage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet1");

    // "Sicherungs-Set"
    auto* setGroup = new QGroupBox("Sicherungs-Set", this);
    setGroup->setObjectName("GroupBox1");
    auto* setRow = new QHBoxLayout(setGroup);
    Edit1 = lineEdit(setGroup, "Edit1");
    Edit1->setReadOnly(true);
    Edit1->setToolTip("Name des Sicherungssets");
    setRow->addWidget(new QLabel("Datei:", setGroup));
    setRow->addWidget(Edit1, 1);

    // "Einstellungen": short fields two to a row, the folders one to a row.
    auto* settings = new QGroupBox("Einstellungen", this);
    settings->setObjectName("GroupBox2");
    auto* grid = new QGridLayout(settings);
    edIntervall = lineEdit(settings, "edIntervall");
    // The schedule texts that run; any other text never does, which the
    // state block above says at once.
    QStringList offered;
    // The completer offers exactly the texts from offeredScheduleTexts, matched without regard to
    // case; other text can still be typed.
    for (const std::string& text : tessaro::offeredScheduleTexts())
        offered << QString::fromStdString(text);
    auto* completer = new QCompleter(offered, edIntervall);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    edIntervall->setCompleter(completer);
    edIntervall->setToolTip("Zeitplan: \"täglich um H:00\" (mit dem Zeitversatz als Minute), \"stündlich\" "
                            "(zur Minute des Zeitversatzes) oder \"15min\"");
    Button10 = new QPushButton("Zeitplan", settings);
    Button10->setObjectName("Button10");
    mi = lineEdit(settings, "mi");
    mi->setMaximumWidth(50);
    EdZul = lineEdit(settings, "EdZul");
    edZiel = lineEdit(settings, "edZiel");
    edZiel->setReadOnly(true);
    edZiel1 = lineEdit(settings, "edZiel1");
    edZiel1Browse = browseButton(settings, "edZiel1Browse");
    EdZiel2 = lineEdit(settings, "EdZiel2");
    EdZiel2Browse = browseButton(settings, "EdZiel2Browse");
    eschlussel = lineEdit(settings, "eschlussel");
    // Password echo only masks the key on screen. The binding reads the text as typed.
    eschlussel->setEchoMode(QLineEdit::Password);
    const auto label = [settings](const char* text) { return new QLabel(text, settings); };
    grid->addWidget(label("Intervall:"), 0, 0);
    grid->addWidget(withButton(settings, edIntervall, Button10), 0, 1);
    grid->addWidget(label("Zeitversatz in Minuten:"), 0, 2);
    grid->addWidget(mi, 0, 3);
    grid->addWidget(label("zuletzt:"), 1, 0);
    grid->addWidget(EdZul, 1, 1);
    grid->addWidget(label("Key f. Verschlüsselung:"), 1, 2);
    grid->addWidget(eschlussel, 1, 3);
    grid->addWidget(label("Ziel:"), 2, 0);
    grid->addWidget(withButton(settings, edZiel1, edZiel1Browse), 2, 1, 1, 3);
    grid->addWidget(label("Ersatz:"), 3, 0);
    grid->addWidget(withButton(settings, EdZiel2, EdZiel2Browse), 3, 1, 1, 3);
    grid->addWidget(label("tatsächl. Ziellaufw.:"), 4, 0);
    grid->addWidget(edZiel, 4, 1, 1, 3);
    // Columns 1 and 3 share spare width 3:2. The folder rows span columns 1 to 3, so they use the
    // full width.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    grid->setVerticalSpacing(3);

    // "Ausschluss-Liste"
    auto* exclGroup = new QGroupBox("Ausschluss-Liste", this);
    exclGroup->setObjectName("GroupBox3");
    excl = new QPlainTextEdit(exclGroup);
    excl->setObjectName("excl");
    excl->setLineWrapMode(QPlainTextEdit::NoWrap);
    excl->setToolTip("dateien, deren Name oder Pfad mit einem der hier aufgeführten begriffe übereinstimmen, "
                     "werden nict gesichert.");
    // Default exclusion entries, one per line. The binding's showSet replaces these lines whenever
    // the set's excl differs from them.
    excl->setPlainText(".pst\n.tmp\nRECYCLER");
    auto* exclBox = new QVBoxLayout(exclGroup);
    exclBox->addWidget(excl);

    // "sichern:" with the backup list and the add buttons, one group per
    // mode.
    auto* listBox = new QWidget(this);
    auto* listColumn = new QVBoxLayout(listBox);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(2);
    listColumn->addWidget(new QLabel("sichern:", listBox));
    ZS = new QListWidget(listBox);
    ZS->setObjectName("ZS");
    ZS->setToolTip("Verzeichnisse die gesichert werden.");
    ZS->setSelectionMode(QAbstractItemView::SingleSelection);
    // The page filters ZS's events so that a released Delete key reaches ZSKeyUp.
    ZS->installEventFilter(this);
    listColumn->addWidget(ZS, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(2);
    QGroupBox* group = nullptr;
    QHBoxLayout* groupRow = nullptr;
    // Same order as kAddButtons: element i of this array receives the button built from entry i.
    QPushButton** fields[] = {&Button3, &Button2, &Button1, &Button12, &Button13, &Button14};
    for (int i = 0; i < 6; ++i) {
        const AddButton& a = kAddButtons[i];
        // A new group box starts when the title changes, so the six entries give three boxes of
        // two buttons each.
        if (!group || group->title() != QString(a.group)) {
            group = new QGroupBox(a.group, this);
            groupRow = new QHBoxLayout(group);
            groupRow->setContentsMargins(6, 2, 6, 4);
            buttons->addWidget(group);
        }
        auto* b = new QPushButton(a.caption, group);
        b->setObjectName(a.name);
        // An empty hint leaves the button without a tooltip, as for the two "Original-Versionen
        // sichern" buttons.
        if (*a.hint)
            b->setToolTip(a.hint);
        groupRow->addWidget(b);
        *fields[i] = b;
        // The entry is captured by reference; it lives in the static kAddButtons, not in the loop.
        connect(b, &QPushButton::clicked, this, [this, &a] { addEntry(a); });
    }
    buttons->addStretch();

    // The state block: what became of the last run, when the next comes.
    Stand = new QFrame(this);
    Stand->setObjectName("Stand");
    Stand->setFrameShape(QFrame::StyledPanel);
    auto* standRow = new QHBoxLayout(Stand);
    standRow->setContentsMargins(6, 3, 6, 3);
    StandBild = new QLabel(Stand);
    StandBild->setObjectName("StandBild");
    StandBild->setFixedSize(32, 32);
    StandText = new QLabel(Stand);
    StandText->setObjectName("StandText");
    StandText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    standRow->addWidget(StandBild);
    standRow->addWidget(StandText, 1);
    // Starts with no text or picture on a light grey background.
    showState({}, {}, QColor(0xF0, 0xF0, 0xF0));

    auto* page = new QGridLayout(this);
    page->addWidget(Stand, 0, 0, 1, 2);
    page->addWidget(setGroup, 1, 0);
    page->addWidget(settings, 2, 0);
    // The exclusion list spans rows 1 and 2 beside the set and settings groups. Row 3, the list
    // and its buttons, takes all spare height.
    page->addWidget(exclGroup, 1, 1, 2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(listBox, 1);
    bottom->addLayout(buttons);
    page->addLayout(bottom, 3, 0, 1, 2);
    page->setColumnStretch(0, 4);
    page->setColumnStretch(1, 1);
    page->setRowStretch(3, 1);

    connect(edZiel1Browse, &QToolButton::clicked, this, [this] { browseTarget(edZiel1, "Ziel wählen"); });
    connect(EdZiel2Browse, &QToolButton::clicked, this, [this] { browseTarget(EdZiel2, "Ersatzziel wählen"); });
}

void SavePage::showState(const QString& lines, const QPixmap& picture, const QColor& background)
{
    StandText->setText(lines);
    StandBild->setPixmap(picture);
    // The page is disabled while the settings are locked; the state must
    // read the same then.
    Stand->setStyleSheet(QString("QFrame#Stand { background: %1; border: 1px solid %2; border-radius: 3px; }"
                                 "QLabel, QLabel:disabled { color: black; background: transparent; border: none; }")
                             .arg(background.name(), background.darker(160).name()));
}

void SavePage::addEntry(const AddButton& button)
{
    const QString path = button.folderTitle
                             ? backupDialogs().browseForFolder(this, button.folderTitle, desktopFolder())
                             : backupDialogs().openFile(this, desktopFolder());
    // An empty result adds nothing. Otherwise the entry is prefix plus path: with the fifth entry
    // ("Button13") a chosen folder appears as ":" followed by the folder path, and ZS's model
    // reports the new row to the binding.
    if (path.isEmpty())
        return;
    ZS->addItem(QString(button.prefix) + path);
}

void SavePage::ZSKeyUp(int key)
{
    if (key != Qt::Key_Delete)
        return;
    const QList<QListWidgetItem*> selected = ZS->selectedItems();
    if (selected.isEmpty())
        return;
    // takeItem detaches the item and hands over its ownership, so it is deleted here. The model's
    // rowsRemoved lets the binding update the set's list.
    delete ZS->takeItem(ZS->row(selected.first()));
    // Nothing is selected afterwards, so a second Delete removes nothing
    // the user did not choose.
    ZS->clearSelection();
    ZS->setCurrentRow(-1);
}

bool SavePage::eventFilter(QObject* watched, QEvent* event)
{
    // Only key releases on ZS are handled. Every event still goes on to the base filter, which
    // does not swallow it, so ZS also receives the key as usual.
    if (watched == ZS && event->type() == QEvent::KeyRelease)
        ZSKeyUp(static_cast<QKeyEvent*>(event)->key());
    return QWidget::eventFilter(watched, event);
}

void SavePage::browseTarget(QLineEdit* target, const QString& title)
{
    // The dialog starts in the field's folder when that names an existing one, otherwise in
    // desktopFolder(). A cancelled dialog leaves the field as it was.
    const QString start = target->text().isEmpty() || !QDir(target->text()).exists() ? desktopFolder()
                                                                                      : target->text();
    const QString folder = backupDialogs().browseForFolder(this, title, start);
    if (!folder.isEmpty())
        target->setText(folder);
}
