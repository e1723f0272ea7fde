#pragma once
// The page "Sichern" (TabSheet1) of the backup window: the set and what it
// backs up. Above them the state block (the last result, the next run and
// a warning, with the tray's picture of the state; readable also while the
// page is locked). Groups "Sicherungs-Set" (Edit1), "Einstellungen" (schedule,
// minute offset, last run, targets, key, actual target), the backup list
// ZS with its six add buttons, and "Ausschluss-Liste" (excl).
//
// The page adds and removes backup-list entries itself (the add buttons,
// the Delete key in ZS, the browse buttons of the two targets); every other
// value goes through the window's SetBinding. Dialogs come from
// backupDialogs(), so tests script them.

#include <QWidget>

class QColor;
class QFrame;
class QLabel;
class QLineEdit;
class QPixmap;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class SavePage : public QWidget {
    Q_OBJECT

public:
    explicit SavePage(QWidget* parent = nullptr);

    // One add button: which group it sits in, its texts, its dialog and
    // the mode character its entries get.
    struct AddButton {
        const char* name;
        const char* group;
        const char* caption;
        const char* hint;        // empty: none
        const char* folderTitle;  // nullptr: the file dialog od1
        const char* prefix;       // "", "*" or ":"
    };
    static const AddButton kAddButtons[6];

    QLineEdit* Edit1 = nullptr;        // full path of the current set file
    QLineEdit* edIntervall = nullptr;  // schedule text
    QPushButton* Button10 = nullptr;   // "Zeitplan" (the window opens the dialog)
    QLineEdit* mi = nullptr;           // "Zeitversatz in Minuten:"
    QLineEdit* EdZul = nullptr;        // "zuletzt:"
    QLineEdit* edZiel1 = nullptr;      // "Ziel:"
    QToolButton* edZiel1Browse = nullptr;
    QLineEdit* EdZiel2 = nullptr;      // "Ersatz:"
    QToolButton* EdZiel2Browse = nullptr;
    QLineEdit* eschlussel = nullptr;   // "Key f. Verschlüsselung:", masked
    QLineEdit* edZiel = nullptr;       // "tatsächl. Ziellaufw.:", read-only
    QListWidget* ZS = nullptr;         // the backup list
    QPushButton* Button3 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button12 = nullptr;
    QPushButton* Button13 = nullptr;
    QPushButton* Button14 = nullptr;
    QPlainTextEdit* excl = nullptr;    // "Ausschluss-Liste"
    QFrame* Stand = nullptr;           // the state block
    QLabel* StandBild = nullptr;       // its picture
    QLabel* StandText = nullptr;       // its lines

    // The state block: its lines, picture and background colour.
    void showState(const QString& lines, const QPixmap& picture, const QColor& background);

    // Runs add button `button` (one of kAddButtons): its dialog, then one
    // entry at the end of ZS; a cancelled dialog adds nothing, duplicates
    // are kept.
    void addEntry(const AddButton& button);
    // A key released in ZS: the Delete key removes the selected entry;
    // without a selection nothing happens.
    void ZSKeyUp(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void browseTarget(QLineEdit* target, const QString& title);
};

// The start folder of the folder and file dialogs ("desktop"): the user's
// desktop folder, or the home folder where there is none.
QString desktopFolder();
