/*
 * Builds a captioned group box of radio buttons, one per grid row, whose id in an exclusive
 * QButtonGroup equals its item index, so the group's checked id is the selected index. User clicks
 * are passed on as clicked. Changes of selection, including clearing through setItemIndex, are
 * reported through itemIndexChanged.
 */
#include "backup_window/qt_radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent) : QGroupBox(caption, parent)
{
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_layout = new QGridLayout(this);
    // Column 0 holds the buttons and column 1 the widgets of setItemWidget. The stretch on the
    // empty column 2 keeps both packed to the left.
    m_layout->setColumnStretch(2, 1);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        m_group->addButton(b, i);
        m_layout->addWidget(b, i, 0);
        m_buttons.push_back(b);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
    // A button unchecked while another ends up checked emits nothing. -1 is emitted only when no
    // button stays checked, and not during setItemIndex's clearing loop, which emits -1 once
    // itself.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
        else if (!m_clearing && m_group->checkedId() < 0)
            emit itemIndexChanged(-1);
    });
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (index >= 0 && index < count()) {
        m_buttons[static_cast<std::size_t>(index)]->setChecked(true);
        return;
    }
    if (itemIndex() < 0)
        return;
    // An exclusive group keeps one button checked; clearing needs a pause.
    m_clearing = true;
    m_group->setExclusive(false);
    for (QRadioButton* b : m_buttons)
        b->setChecked(false);
    m_group->setExclusive(true);
    m_clearing = false;
    emit itemIndexChanged(-1);
}

void RadioGroup::setItemWidget(int index, QWidget* widget)
{
    widget->setParent(this);
    m_layout->addWidget(widget, index, 1, Qt::AlignLeft);
}
