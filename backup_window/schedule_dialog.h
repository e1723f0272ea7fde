#pragma once
// TFZeitplan: the schedule dialog "Zeitplan" that edits the main window's
// schedule text and minute offset. Created once at program start and shown
// modally by the main window's Button10Click.
//
// Each showing (FormActivate) reads the main window's schedule: a daily
// text selects "täglich" and shows its hour without leading zeros in uz
// (an hour that is no number is reported through the main window's error
// display and the dialog opens anyway); "stündlich" selects "stündlich" and
// copies the main window's minute offset into mi; any other text leaves the
// dialog as it was last used. OK (Button1Click) writes "täglich um " + uz
// + ":00", or "stündlich" and the minute offset from mi; closing it any
// other way ("abbrechen", Escape, the frame) changes nothing.
//
// uz and mi here are the dialog's own boxes, not the main window's controls
// of the same names.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class RadioGroup;
class Ttessaro;

class TFZeitplan : public QDialog {
    Q_OBJECT

public:
    // `main` must outlive the dialog (it is the dialog's parent).
    explicit TFZeitplan(Ttessaro& main);

    static constexpr int kDaily = 0;   // item "täglich" of zp
    static constexpr int kHourly = 1;  // item "stündlich" of zp

    RadioGroup* zp = nullptr;        // "Zeitplan": "täglich", "stündlich"
    QComboBox* uz = nullptr;         // hour "00".."23", editable
    QComboBox* mi = nullptr;         // minute "00", "05" .. "55", editable
    QPushButton* Button1 = nullptr;  // "OK"
    QPushButton* Button2 = nullptr;  // "abbrechen": closes, changes nothing

public slots:
    void FormActivate();
    void zpClick();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ttessaro& m_main;
};
