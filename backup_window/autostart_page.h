#pragma once
// The page "Autostart" (TabSheet7) of the backup window: the list of the
// Startup folder (aus2), the explanation Memo6 and the three buttons that
// put the current set into the Startup folder (Button7), take the selected
// entry out of it (Button8) and define a task of the task planning
// (Button6).
//
// The page shows its controls; what the buttons do and what the list holds
// belong to the autostart code, which connects to them. Until it does, the
// buttons are disabled.

#include <QWidget>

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
};
