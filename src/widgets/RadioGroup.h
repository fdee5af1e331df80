#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QGridLayout;
class QRadioButton;

namespace vestrel {

// A group box of radio buttons addressed by item index, laid out in columns.
class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent = nullptr);

    int itemIndex() const; // -1 when none is chosen
    void setItemIndex(int index);
    QRadioButton *button(int index) const;
    int count() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

signals:
    // The user picked an item (not emitted by setItemIndex).
    void clicked(int index);

private:
    QButtonGroup m_group;
    QGridLayout *m_layout = nullptr;
    int m_columns = 1;
};

} // namespace vestrel
