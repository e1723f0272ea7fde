#include "backup_window/autostart_page.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

AutostartPage::AutostartPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet7");
    auto* group = new QGroupBox("Autostart", this);
    group->setObjectName("GroupBox7");

    Label7 = new QLabel("aktuell im Ordner Autostart", group);
    Label7->setObjectName("Label7");
    aus2 = new QListWidget(group);
    aus2->setObjectName("aus2");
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
    for (QPushButton* b : {Button7, Button8, Button6})
        b->setEnabled(false);

    auto* grid = new QGridLayout(group);
    grid->addWidget(Label7, 0, 0);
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
}
