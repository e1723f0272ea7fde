#pragma once
// TVinfo: the yes/no question of a backup run that answers itself. The
// caller sets caption, Memo1, the two button captions, the preset answer
// gl_Ret and waittime (seconds), then shows it modally and reads gl_Ret.
// The countdown runs from creation, one tick a second; when it reaches
// waittime the dialog closes and the preset answer stands. Creation sounds
// the system beep. A fresh instance is made for each question.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TVinfo : public QDialog {
    Q_OBJECT

public:
    explicit TVinfo(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1 = nullptr;  // the question text
    QPushButton* Button1 = nullptr;   // answer yes
    QPushButton* Button2 = nullptr;   // answer no
    QLabel* Label1 = nullptr;         // seconds left
    QTimer* Timer1 = nullptr;         // the countdown tick

    int waittime = 30;    // seconds until the dialog closes by itself
    bool gl_Ret = false;  // the answer; the caller presets the default

    int ticker() const { return Ticker; }
    // Sets the question text; CR LF line ends are shown as line breaks.
    void setText(const QString& text);

    // Length of one countdown tick in milliseconds for dialogs created from
    // now on (1000 unless a test shortens it).
    static void setTickInterval(int ms);
    static int tickInterval();

private slots:
    void Timer1Timer();
    void Button1Click();
    void Button2Click();

private:
    int Ticker = 0;
};
