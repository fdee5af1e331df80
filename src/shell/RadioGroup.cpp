/*
 * Builds a titled box of radio buttons in a grid and gives each button its item's position as its
 * id, so the index that is read, set or sent with a click is the same number throughout.
 */
#include "shell/RadioGroup.h"

#include <QGridLayout>
#include <QRadioButton>

namespace vestrel {

RadioGroup::RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items.at(i), this);
        radio->setObjectName(objectName() + QString::number(i));
        m_group.addButton(radio, i);
        // Row by row: with 3 columns, item 4 lands in row 1, column 1. columns must not be zero.
        layout->addWidget(radio, i / columns, i % columns);
    }
    connect(&m_group, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
}

int RadioGroup::itemIndex() const
{
    // -1 while nothing is checked.
    return m_group.checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // An index without a button leaves the choice as it was.
    if (auto *b = m_group.button(index))
        b->setChecked(true);
}

QRadioButton *RadioGroup::button(int index) const
{
    return qobject_cast<QRadioButton *>(m_group.button(index));
}

int RadioGroup::count() const
{
    return static_cast<int>(m_group.buttons().size());
}

} // namespace vestrel
