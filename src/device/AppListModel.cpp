/*
 * Keeps the rows behind a four-column application table and tells attached views about each
 * change. Rows come in through appendRows(), get their name and icon address later through
 * applyNames(), and leave through clear(). Storage, tick state and roles other than display text
 * come from the base class.
 */
#include "device/AppListModel.h"

#include "catalogue/ImageList.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {
// What a position past the end reads: every text empty.
const AppRow emptyRow = [] {
    AppRow row;
    row.name.clear();
    row.iconUrl.clear();
    return row;
}();
} // namespace

AppListModel::AppListModel(QObject *parent) : CheckedRowsModel(ColumnCount, parent) {}

AppListModel::~AppListModel() = default;

QVariant AppListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const int r = index.row();
    const AppRow &appRow = rowAt(r);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 1:
            return appRow.name;
        case 2:
            return appRow.fileName;
        case 3:
            return appRow.iconUrl;
        default:
            return QString();
        }
    default:
        return sharedData(r, index.column(), role);
    }
}

const AppRow &AppListModel::row(int i) const
{
    if (i < 0 || i >= rowCount())
        return emptyRow;
    return rowAt(i);
}

QList<AppRow> AppListModel::rows() const
{
    QList<AppRow> all;
    all.reserve(rowCount());
    for (int i = 0; i < rowCount(); ++i)
        all.append(rowAt(i));
    return all;
}

void AppListModel::appendRows(const QList<AppRow> &rows)
{
    if (rows.isEmpty())
        return;
    const int first = rowCount();
    // The last index is inclusive: 3 rows added to 5 announce 5 to 7. An empty list would announce
    // an end before its start, hence the return above.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (const AppRow &row : rows)
        appendRow(row);
    endInsertRows();
}

void AppListModel::clear()
{
    if (noRows())
        return;
    beginResetModel();
    dropRows();
    endResetModel();
}

void AppListModel::applyNames(const QList<NameChange> &changes)
{
    int first = -1;
    int last = -1;
    for (const NameChange &change : changes) {
        if (change.row < 0 || change.row >= rowCount())
            continue;
        AppRow &target = rowAt(change.row);
        // The list may have been refilled since the change was prepared, so the position alone
        // does not identify the row.
        if (target.fileName != change.fileName)
            continue;
        target.name = change.name;
        target.iconUrl = change.iconUrl;
        // Changes may come in any order. Rows 7 and 2 give one signal for 2 to 7, which also
        // refreshes the untouched rows between them.
        first = first < 0 ? change.row : std::min(first, change.row);
        last = std::max(last, change.row);
    }
    if (first >= 0)
        emit dataChanged(index(first, 1), index(last, 3), {Qt::DisplayRole});
}

QString AppListModel::columnCaption(int column)
{
    switch (column) {
    case 0:
        return u"C"_s;
    case 1:
        return u"Название"_s;
    case 2:
        return u"Имя файла"_s;
    case 3:
        return u"Icon"_s;
    default:
        return {};
    }
}

} // namespace vestrel
