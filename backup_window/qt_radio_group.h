#pragma once
// RadioGroup: a captioned group of radio buttons with one selected item,
// addressed by index (the windows' "Zeitplan", "Zeitpunkt für eMail" and
// like choices). Index -1 means no item is selected. A control may stand
// beside an item (the edits of "Versions-Optionen", the hour of the mail).

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class RadioGroup : public QGroupBox {
    Q_OBJECT

public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const;
    // Selects item `index` (-1 or out of range: none); emits no clicked().
    void setItemIndex(int index);
    int count() const { return static_cast<int>(m_buttons.size()); }
    QRadioButton* button(int index) const { return m_buttons.at(static_cast<std::size_t>(index)); }
    // Puts `widget` to the right of item `index` (the group takes it over).
    void setItemWidget(int index, QWidget* widget);

signals:
    // The user chose item `index` (by mouse or keyboard).
    void clicked(int index);
    // The selected item changed, by the user or by setItemIndex (-1: none).
    void itemIndexChanged(int index);

private:
    QButtonGroup* m_group = nullptr;
    QGridLayout* m_layout = nullptr;
    std::vector<QRadioButton*> m_buttons;
    bool m_clearing = false;
};
