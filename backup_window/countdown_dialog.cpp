/*
 * A modal countdown that hands its answer back in cdOK. The constructor builds the bar, label and
 * buttons, and starts Timer1 with the tick length held in g_tickMs at that moment. showEvent calls
 * FormShow, which resets the count on each deliberate showing. Timer1Timer counts while the dialog
 * is visible and closes it with cdOK set once kSeconds ticks have passed. The two buttons set or
 * clear cdOK, close the dialog and reset the count.
 */
#include "backup_window/countdown_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Shared by every TCDC; each constructor reads it once, so a change reaches only dialogs made
// afterwards.
int g_tickMs = 1000;
}

void TCDC::setTickInterval(int ms)
{
    // Zero or a negative value falls back to one second, e.g. setTickInterval(0) gives 1000.
    g_tickMs = ms > 0 ? ms : 1000;
}

int TCDC::tickInterval()
{
    return g_tickMs;
}

TCDC::TCDC(QWidget* parent) : QDialog(parent)
{
    setObjectName("CDC");
    setWindowTitle("Datensicherungszeitpunkt erreicht:");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Label1 = new QLabel("Datensicherung beginnt in:", this);
    Label1->setObjectName("Label1");
    countdwon = new QProgressBar(this);
    countdwon->setObjectName("countdwon");
    // The bar runs down from kSeconds to 0, so it starts full.
    countdwon->setRange(0, kSeconds);
    countdwon->setValue(kSeconds);
    countdwon->setTextVisible(false);
    secs = new QLabel("Sek.", this);
    secs->setObjectName("secs");
    secs->setMinimumWidth(60);
    btnOK = new QPushButton("sofort beginnen", this);
    btnOK->setObjectName("btnOK");
    btnCanc = new QPushButton("nein, jetzt nicht beginnen", this);
    btnCanc->setObjectName("btnCanc");
    // Enter must not start a backup by accident; only a click does.
    btnOK->setAutoDefault(false);
    btnCanc->setAutoDefault(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(countdwon, 1);
    bar->addWidget(secs);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCanc);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Label1);
    all->addLayout(bar);
    all->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TCDC::btnOKClick);
    connect(btnCanc, &QPushButton::clicked, this, &TCDC::btnCancClick);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(g_tickMs);
    connect(Timer1, &QTimer::timeout, this, &TCDC::Timer1Timer);
    // It keeps running while the dialog is hidden; Timer1Timer ignores ticks until the dialog is
    // visible.
    Timer1->start();
}

void TCDC::showEvent(QShowEvent* event)
{
    // Only a real showing restarts the count, not the window system
    // restoring a dialog that was already shown.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TCDC::FormShow()
{
    // cdc counts ticks since this showing and is the only input to the bar's value.
    cdc = 0;
    countdwon->setEnabled(true);
    countdwon->setValue(kSeconds);
    secs->setText("Sek.");
    cdOK = false;
}

void TCDC::Timer1Timer()
{
    // The timer never stops; while the dialog is hidden a count would have
    // no effect, since showing resets it.
    if (!isVisible())
        return;
    ++cdc;
    // Worked example: after the first tick cdc is 1, the bar shows 29 and the label "29 Sek.";
    // after tick 30 the bar shows 0.
    countdwon->setValue(kSeconds - cdc);
    secs->setText(QString::number(countdwon->value()) + " Sek.");
    if (cdc >= kSeconds) {
        cdOK = true;
        // The caller learns the outcome from cdOK, not from the dialog's result code.
        close();
    }
}

void TCDC::btnOKClick()
{
    cdOK = true;
    close();
    // The bar stays disabled until FormShow enables it again at the next showing.
    countdwon->setEnabled(false);
    cdc = 0;
}

void TCDC::btnCancClick()
{
    cdOK = false;
    close();
    countdwon->setEnabled(false);
    cdc = 0;
}
