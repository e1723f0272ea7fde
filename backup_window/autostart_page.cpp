/*
 * Builds the Autostart page and links its buttons to the helpers in system/autostart.h. The
 * Startup folder is always taken from the link object sl. refreshList rebuilds the list from that
 * folder, with each file's icon, and keeps the previous selection when an entry of the same name
 * is still there. Button7 and Button8 add or remove an entry and refresh the list only when that
 * succeeded. Button6 asks taskPlanningStart for a start description and hands it to
 * backupDialogs(). The page learns the set path only through the currentSet callback set by its
 * owner.
 */
#include "backup_window/autostart_page.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "backup_window/qt_backup_dialogs.h"
#include "system/autostart.h"

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// The running backup program, as the link and the task planning start it.
QString programPath()
{
    // The same path, with the platform's separators, goes into the Startup link and into the task
    // planning.
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

}  // namespace

AutostartPage::AutostartPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet7");
    auto* group = new QGroupBox("Autostart", this);
    group->setObjectName("GroupBox7");

    Label7 = new QLabel("aktuell im Ordner Autostart", group);
    Label7->setObjectName("Label7");
    aus2 = new QListWidget(group);
    aus2->setObjectName("aus2");
    // Single selection means Button8 removes at most one entry at a time.
    aus2->setSelectionMode(QAbstractItemView::SingleSelection);
    Memo6 = new QPlainTextEdit(group);
    Memo6->setObjectName("Memo6");
    Memo6->setReadOnly(true);
    Memo6->setPlainText(
        "Sie können eine oder mehrere Sicherungs-Sets direkt beim Start \n"
        "von Windows mitstarten.\n"
        "\n"
        "Klicken Sie auf 'aktuelles Set in Autostart', um das aktuelle Set \n"
        "in die Autostartgruppe zu übernehmen.\n"
        "\n"
        "Alternativ können Sie aber auch eine Aufgabe in der \n"
        "Aufgabenplanung definieren.");
    Button7 = new QPushButton("<- aktuelles Set in Autostart", group);
    Button7->setObjectName("Button7");
    Button8 = new QPushButton("-> ausgewähltes Set aus Autostart", group);
    Button8->setObjectName("Button8");
    Button6 = new QPushButton("aktuelles Set als Aufgabe in der Aufgabenplanung definieren", group);
    Button6->setObjectName("Button6");
    Button6->setIcon(QApplication::style()->standardIcon(QStyle::SP_VistaShield));

    auto* grid = new QGridLayout(group);
    grid->addWidget(Label7, 0, 0);
    // The list spans rows 1 to 4 of column 0, next to the memo and the three buttons. Row 1
    // stretches, so extra height goes to the list and the memo.
    grid->addWidget(aus2, 1, 0, 4, 1);
    grid->addWidget(Memo6, 1, 1);
    grid->addWidget(Button7, 2, 1);
    grid->addWidget(Button8, 3, 1);
    grid->addWidget(Button6, 4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);

    connect(Button7, &QPushButton::clicked, this, &AutostartPage::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &AutostartPage::Button8Click);
    connect(Button6, &QPushButton::clicked, this, &AutostartPage::Button6Click);
    refreshList();
}

void AutostartPage::showEvent(QShowEvent* event)
{
    // Reads the folder again before the tab is painted, so entries changed outside the program
    // show up.
    refreshList();
    QWidget::showEvent(event);
}

void AutostartPage::refreshList()
{
    const std::string folder = sl.StartupFolder();
    // The selected name is saved before clear(), because clear() deletes the items. It is restored
    // by matching the name, so if that entry is gone nothing is selected.
    const QString selected = aus2->currentItem() ? aus2->currentItem()->text() : QString();
    aus2->clear();
    QFileIconProvider icons;
    for (const std::string& name : tessaro::startupEntries(folder)) {
        const QString file = QDir(qs(folder)).filePath(qs(name));
        auto* item = new QListWidgetItem(icons.icon(QFileInfo(file)), qs(name), aus2);
        if (item->text() == selected)
            aus2->setCurrentItem(item);
    }
}

void AutostartPage::Button7Click()
{
    // Without a currentSet callback an empty path is passed on. What addSetToStartup does with it
    // is up to that function.
    const QString set = currentSet ? currentSet() : QString();
    auto written = tessaro::addSetToStartup(sl, set.toStdString(), programPath().toStdString());
    if (!written) {
        backupDialogs().showError(this, qs(written.error().describe()));
        return;
    }
    refreshList();
}

void AutostartPage::Button8Click()
{
    // Stays empty when nothing is selected, and removeStartupEntry receives it in that state.
    std::optional<std::string> selected;
    if (const QList<QListWidgetItem*> items = aus2->selectedItems(); !items.isEmpty())
        selected = items.first()->text().toStdString();
    if (tessaro::Status removed = tessaro::removeStartupEntry(sl.StartupFolder(), selected); !removed) {
        backupDialogs().showError(this, qs(removed.error().describe()));
        return;
    }
    refreshList();
}

void AutostartPage::Button6Click()
{
    // Takes the set path the same way as Button7Click, so an empty path can reach
    // taskPlanningStart.
    const QString set = currentSet ? currentSet() : QString();
    const auto start = tessaro::taskPlanningStart(programPath().toStdString(), set.toStdString());
    // A missing program or a refused elevation is not reported.
    (void)backupDialogs().startTaskPlanning(start);
}
