/*
 * Common behaviour of a flat table whose first column carries a tick box and whose second can show
 * an icon. Rows, ticks and captions are reached through rowsHeld(), tickAt(), setTickAt() and
 * caption(), while the data helpers return an empty value for roles they do not handle. Ticks set
 * by a view or by code both pass through setChecked, which announces real changes only.
 */
#include "lists/CheckedListModel.h"

#include <QBrush>
#include <QColor>

namespace vestrel {

CheckedListModel::CheckedListModel(int columns, QObject *parent) : QAbstractTableModel(parent), m_columns(columns) {}

void CheckedListModel::setImageList(ImageList *images)
{
    // Without this the old list would go on triggering repaints, and setting the same list twice
    // would connect it twice.
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (images)
        connect(images, &ImageList::changed, this, &CheckedListModel::imagesChanged);
    imagesChanged();
}

void CheckedListModel::imagesChanged()
{
    // With no rows the last index would be row -1, which is not a valid range to announce.
    if (rowsHeld() == 0)
        return;
    emit dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::DecorationRole});
}

int CheckedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rowsHeld();
}

int CheckedListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant CheckedListModel::sharedData(int row, int column, int role) const
{
    if (role == Qt::CheckStateRole && column == 0)
        return tickAt(row) ? Qt::Checked : Qt::Unchecked;
    // Images are matched by row number; with 3 images and 5 rows, rows 3 and 4 have no icon.
    if (role == Qt::DecorationRole && column == 1 && m_images && row < m_images->count())
        return m_images->image(row);
    return {};
}

QVariant CheckedListModel::outcomeData(RowOutcome outcome, int role)
{
    if (outcome == RowOutcome::None)
        return {};
    if (role == Qt::BackgroundRole) {
        switch (outcome) {
        case RowOutcome::Failed:
            return QBrush(QColor(255, 0, 0));
        case RowOutcome::Kept: // silver: left alone, neither green nor red
            return QBrush(QColor(192, 192, 192));
        // Every outcome not named above turns green, including one added to the enum later.
        default:
            return QBrush(QColor(0, 128, 0));
        }
    }
    if (role == Qt::ForegroundRole)
        return QBrush(QColor(0, 0, 0));
    return {};
}

QVariant CheckedListModel::nameCellData(RowOutcome outcome, bool standIn, int role)
{
    if (outcome != RowOutcome::None || !standIn || role != Qt::ForegroundRole)
        return outcomeData(outcome, role);
    return QBrush(QColor(128, 128, 128));
}

bool CheckedListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= rowCount())
        return false;
    // A partial check state counts as unticked.
    setChecked(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
    return true;
}

QVariant CheckedListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns)
        return caption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CheckedListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool CheckedListModel::isChecked(int i) const
{
    return i >= 0 && i < rowCount() && tickAt(i);
}

void CheckedListModel::setChecked(int i, bool checked)
{
    // An unchanged tick emits nothing, so listeners to dataChanged are not woken for it.
    if (i < 0 || i >= rowCount() || tickAt(i) == checked)
        return;
    // Stored before the signal, because views read the tick again when they receive it.
    setTickAt(i, checked);
    const QModelIndex at = index(i, 0);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

} // namespace vestrel
