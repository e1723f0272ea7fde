/*
 * Implements the question dialog that answers itself. The constructor lays out the pictures, the
 * read-only text, the two answer buttons and the countdown label, then starts the timer with the
 * file-wide tick length and beeps. Each tick counts Ticker up and shows the ticks left. Either
 * button stores its answer in gl_Ret and closes the dialog. Running out closes it without touching
 * gl_Ret, and the tick length is read only at construction.
 */
#include "backup_window/question_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
int g_tickMs = 1000;
}

void TVinfo::setTickInterval(int ms)
{
    // A zero or negative length falls back to 1000 ms, so the timer never gets a non-positive
    // interval.
    g_tickMs = ms > 0 ? ms : 1000;
}

int TVinfo::tickInterval()
{
    return g_tickMs;
}

TVinfo::TVinfo(QWidget* parent) : QDialog(parent)
{
    setObjectName("Vinfo");
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(523, 232);

    auto* topPicture = new QLabel(this);
    topPicture->setObjectName("Image1");
    topPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    auto* bottomPicture = new QLabel(this);
    bottomPicture->setObjectName("Image2");
    bottomPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont("Arial");
    memoFont.setPixelSize(16);
    memoFont.setBold(true);
    Memo1->setFont(memoFont);
    Memo1->setStyleSheet("QPlainTextEdit { color: navy; background-color: #e0e0e0; }");

    Button1 = new QPushButton("Ja", this);
    Button1->setObjectName("Button1");
    Button1->setFixedSize(210, 25);
    Button2 = new QPushButton("Nein", this);
    Button2->setObjectName("Button2");
    Button2->setFixedSize(210, 25);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);

    auto* left = new QVBoxLayout;
    left->addWidget(topPicture);
    left->addStretch();
    left->addWidget(bottomPicture);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label1, 1);
    bottom->addLayout(buttons);
    auto* right = new QVBoxLayout;
    right->addWidget(Memo1, 1);
    right->addLayout(bottom);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left);
    all->addLayout(right, 1);

    connect(Button1, &QPushButton::clicked, this, &TVinfo::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TVinfo::Button2Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(g_tickMs);
    connect(Timer1, &QTimer::timeout, this, &TVinfo::Timer1Timer);
    Timer1->start();

    QApplication::beep();
}

void TVinfo::setText(const QString& text)
{
    // CR LF pairs become single line breaks; a lone CR is left as it is.
    QString shown = text;
    shown.replace("\r\n", "\n");
    Memo1->setPlainText(shown);
}

void TVinfo::Timer1Timer()
{
    ++Ticker;
    // Example: with waittime 30 the label shows 29 after the first tick and 0 at the thirtieth,
    // when the dialog closes.
    Label1->setText(QString::number(waittime - Ticker));
    // ">=" and not "==": a waittime set below the ticks already counted
    // must not keep the dialog open for ever.
    if (Ticker >= waittime) {
        Timer1->stop();
        close();  // gl_Ret keeps the caller's preset answer
    }
}

void TVinfo::Button1Click()
{
    gl_Ret = true;
    // The timer is stopped so no later tick updates the label after the answer is given.
    Timer1->stop();
    close();
}

void TVinfo::Button2Click()
{
    gl_Ret = false;
    Timer1->stop();
    close();
}
