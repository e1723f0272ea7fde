#pragma once
// The page "Autostart" (TabSheet7) of the backup window: the list of the
// Startup folder (aus2), the explanation Memo6 and the three buttons that
// put the current set into the Startup folder (Button7), take the selected
// entry out of it (Button8) and start the task planning for the set
// (Button6). The work is system/autostart.h's; the page keeps the link
// object `sl` for the life of the program.
//
// The list is read from the folder at creation, each time the page is
// shown and after every add or remove. Errors go to the error box of
// backupDialogs(); the task planning starts through it too (tests script
// it).

#include <QWidget>
#include <functional>

#include "system/shortcut_link.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class AutostartPage : public QWidget {
    Q_OBJECT

public:
    explicit AutostartPage(QWidget* parent = nullptr);

    QLabel* Label7 = nullptr;  // "aktuell im Ordner Autostart"
    QListWidget* aus2 = nullptr;
    QPlainTextEdit* Memo6 = nullptr;
    QPushButton* Button7 = nullptr;  // "<- aktuelles Set in Autostart"
    QPushButton* Button8 = nullptr;  // "-> ausgewähltes Set aus Autostart"
    QPushButton* Button6 = nullptr;  // "aktuelles Set als Aufgabe in der Aufgabenplanung definieren"

    tessaro::TShortcutLink sl;

    // The full path of the current set (the window's Edit1).
    std::function<QString()> currentSet;

    // Points aus2 at the Startup folder and reads it again.
    void refreshList();

public slots:
    void Button7Click();
    void Button8Click();
    void Button6Click();

protected:
    void showEvent(QShowEvent* event) override;
};
