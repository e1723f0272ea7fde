#pragma once
// TCDC: the 30-second countdown before a scheduled run (caption
// "Datensicherungszeitpunkt erreicht:"). Created once at program start and shown modally by
// the scheduler each time a schedule falls due while the main window is
// shown; the caller reads cdOK afterwards (true: the run may start).
//
// Showing it (FormShow) resets the count and cdOK. Each tick of its
// one-second timer counts down the bar countdwon and the label secs; at 30
// ticks it closes with cdOK set. "sofort beginnen" closes with cdOK set,
// "nein, jetzt nicht beginnen", Escape and the window frame close with it
// cleared. The timer runs from creation and is never stopped, so the first
// step comes within a tick of showing.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TCDC : public QDialog {
    Q_OBJECT

public:
    explicit TCDC(QWidget* parent = nullptr);

    static constexpr int kSeconds = 30;

    QLabel* Label1 = nullptr;           // "Datensicherung beginnt in:"
    QProgressBar* countdwon = nullptr;  // 0..30, full at the start
    QLabel* secs = nullptr;             // seconds left, "Sek." before the first tick
    QPushButton* btnOK = nullptr;       // "sofort beginnen"
    QPushButton* btnCanc = nullptr;     // "nein, jetzt nicht beginnen"
    QTimer* Timer1 = nullptr;           // the countdown tick

    int cdc = 0;        // ticks counted since shown
    bool cdOK = false;  // the run may start

    // Length of one tick in milliseconds for dialogs created from now on
    // (1000 unless a test shortens it).
    static void setTickInterval(int ms);
    static int tickInterval();

public slots:
    void FormShow();
    void Timer1Timer();
    void btnOKClick();
    void btnCancClick();

protected:
    void showEvent(QShowEvent* event) override;
};
