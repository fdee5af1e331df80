#include "widgets/RadioGroup.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QRadioButton>
#include <QResizeEvent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

RadioGroup::RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent)
{
    auto *layout = new QGridLayout(this);
    m_layout = layout;
    m_columns = columns;
    // Tight margins: three columns of captions share a narrow group.
    layout->setContentsMargins(2, 2, 0, 2);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items.at(i), this);
        m_group.addButton(radio, i);
        layout->addWidget(radio, i / columns, i % columns);
    }
    // Columns take their captions' widths; what is left goes to the right, so no caption is cut.
    layout->setColumnStretch(columns, 1);
    setStyleSheet(u"QRadioButton { spacing: 3px; }"_s);
    connect(&m_group, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
    // Items are named after the group ("RadioGroup1_0", ...), which gets its name after construction.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        for (QAbstractButton *b : m_group.buttons())
            b->setObjectName(name + u'_' + QString::number(m_group.id(b)));
    });
}

void RadioGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    // The width the captions leave is shared out between the columns, so each
    // caption keeps a gap before the next item's circle.
    const QMargins margins = m_layout->contentsMargins();
    int free = contentsRect().width() - margins.left() - margins.right();
    for (int c = 0; c < m_columns; ++c) {
        int widest = 0;
        for (int r = 0; r < m_layout->rowCount(); ++r) {
            if (QLayoutItem *item = m_layout->itemAtPosition(r, c))
                widest = std::max(widest, item->sizeHint().width());
        }
        free -= widest;
    }
    const int spacing = m_columns > 1 ? std::max(0, free / (m_columns - 1)) : 0;
    if (spacing != m_layout->horizontalSpacing())
        m_layout->setHorizontalSpacing(spacing);
}

int RadioGroup::itemIndex() const
{
    return m_group.checkedId();
}

void RadioGroup::setItemIndex(int index)
{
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
