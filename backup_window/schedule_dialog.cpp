/*
 * Implements the schedule dialog over the main window's set. FormActivate runs on each
 * non-spontaneous show and fills the radio group and the hour and minute boxes from the set's
 * schedule. zpClick enables the box that matters for the chosen item. Button1Click writes the
 * choice back into the set, has the main window refresh its controls and accepts.
 */
#include "backup_window/schedule_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "backup_window/main_window.h"
#include "backup_window/qt_radio_group.h"
#include "run/schedule.h"

using namespace tessaro;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

QComboBox* numberBox(QWidget* parent, const char* name, int last, int step)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    // NoInsert: typed text becomes the current text but is never added to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 0; i <= last; i += step)
        box->addItem(QString("%1").arg(i, 2, 10, QChar('0')));
    return box;
}

}  // namespace

TFZeitplan::TFZeitplan(Ttessaro& main) : QDialog(&main), m_main(main)
{
    setObjectName("FZeitplan");
    setWindowTitle("Zeitplan");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);

    zp = new RadioGroup("Zeitplan", {"täglich", "stündlich"}, this);
    zp->setObjectName("zp");
    zp->setItemIndex(kDaily);
    uz = numberBox(this, "uz", 23, 1);
    mi = numberBox(this, "mi", 55, 5);
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton("abbrechen", this);
    Button2->setObjectName("Button2");
    // Wide enough that a window manager shows the title in full beside its
    // buttons.
    zp->setMinimumWidth(qMax(240, fontMetrics().horizontalAdvance("Zeitplan") * 4));

    auto* boxes = new QGridLayout;
    boxes->addWidget(uz, 0, 0);
    boxes->addWidget(new QLabel("Uhr", this), 0, 1);
    boxes->addWidget(mi, 1, 0);
    boxes->addWidget(new QLabel("Min.", this), 1, 1);
    auto* all = new QVBoxLayout(this);
    all->addWidget(zp);
    all->addLayout(boxes);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    all->addLayout(buttons);
    all->setSizeConstraint(QLayout::SetFixedSize);  // fixed dialog frame

    // Initially "täglich": the hour counts, the minute does not.
    uz->setEnabled(true);
    mi->setEnabled(false);

    connect(zp, &RadioGroup::clicked, this, &TFZeitplan::zpClick);
    connect(Button1, &QPushButton::clicked, this, &TFZeitplan::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFZeitplan::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example restoring a minimized
    // window, not from show() or exec(). Only the latter reload the set, so choices in progress
    // survive.
    if (!event->spontaneous())
        FormActivate();
    QDialog::showEvent(event);
}

void TFZeitplan::FormActivate()
{
    const std::string& schedule = m_main.set().edIntervall;
    if (isDailySchedule(schedule)) {
        zp->setItemIndex(kDaily);
        uz->setEnabled(true);
        mi->setEnabled(false);
        std::string bad;
        // dailyScheduleHour fills bad with the text it could not read. The error shows that text,
        // and uz keeps its previous value.
        if (const auto hour = dailyScheduleHour(schedule, &bad))
            uz->setEditText(qs(*hour));
        else
            m_main.showApplicationError(QString("'%1' ist kein gültiger Integerwert").arg(qs(bad)));
    } else if (schedule == scheduletext::kHourly) {
        zp->setItemIndex(kHourly);
        uz->setEnabled(false);
        mi->setEnabled(true);
        mi->setEditText(qs(m_main.set().mi));
    }
}

void TFZeitplan::zpClick()
{
    const bool daily = zp->itemIndex() == kDaily;
    uz->setEnabled(daily);
    mi->setEnabled(!daily);
}

void TFZeitplan::Button1Click()
{
    BackupSet& set = m_main.set();
    if (zp->itemIndex() == kDaily) {
        // The hour is taken as it stands in the editable box, so a typed value outside 00 to 23 is
        // passed on to dailyScheduleText as typed.
        set.edIntervall = dailyScheduleText(uz->currentText().toStdString());
    } else if (zp->itemIndex() == kHourly) {
        set.edIntervall = scheduletext::kHourly;
        set.mi = mi->currentText().toStdString();
    }
    // The main window's controls are refreshed from the changed set before the dialog closes.
    m_main.refreshControls();
    accept();
}
