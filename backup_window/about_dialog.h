#pragma once
// TInfovelor: the about box. Created once at program start and shown
// modally from the menu "Info". The file version is the one compiled into
// the program (TESSARO_VERSION).

#include <QDialog>

class QLabel;
class QPushButton;

class TInfovelor : public QDialog {
    Q_OBJECT

public:
    explicit TInfovelor(QWidget* parent = nullptr);

    QLabel* LblDateiVersion = nullptr;
    QLabel* LblBeschreibung = nullptr;
    QLabel* LblCopyright = nullptr;
    QPushButton* Button2 = nullptr;  // "Datenschutz / Lizenz"
    QPushButton* BitBtn1 = nullptr;  // "&Schließen"

private slots:
    // Opens "lizenz.pdf" beside the program with the desktop's handler;
    // a missing file or viewer is not reported.
    void Button2Click();
};

// The version text of the running program ("FileVersion").
QString ReadVersionInfo();
