#include "device/AppListModel.h"

#include "catalogue/ImageList.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {
const AppRow emptyRow{QString(), QString(), QString()};
} // namespace

AppListModel::AppListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

AppListModel::~AppListModel() = default;

void AppListModel::setImageList(ImageList *images)
{
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (images)
        connect(images, &ImageList::changed, this, &AppListModel::imagesChanged);
    imagesChanged();
}

void AppListModel::imagesChanged()
{
    if (m_rows.empty())
        return;
    emit dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::DecorationRole});
}

int AppListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AppListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AppListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const int r = index.row();
    const AppRow &appRow = m_rows[size_t(r)];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 1: return appRow.name;
        case 2: return appRow.fileName;
        case 3: return appRow.iconUrl;
        default: return QString();
        }
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return m_checked[size_t(r)] ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (index.column() == 1 && m_images && r < m_images->count())
            return m_images->image(r);
        return {};
    default:
        return {};
    }
}

bool AppListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= rowCount())
        return false;
    setChecked(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
    return true;
}

QVariant AppListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return columnCaption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags AppListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

const AppRow &AppListModel::row(int i) const
{
    if (i < 0 || i >= rowCount())
        return emptyRow;
    return m_rows[size_t(i)];
}

QList<AppRow> AppListModel::rows() const
{
    return QList<AppRow>(m_rows.begin(), m_rows.end());
}

void AppListModel::appendRows(const QList<AppRow> &rows)
{
    if (rows.isEmpty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    m_rows.insert(m_rows.end(), rows.begin(), rows.end());
    m_checked.resize(m_rows.size(), 0);
    endInsertRows();
}

void AppListModel::clear()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_checked.clear();
    endResetModel();
}

void AppListModel::applyNames(const QList<NameChange> &changes)
{
    int first = -1;
    int last = -1;
    for (const NameChange &change : changes) {
        if (change.row < 0 || change.row >= rowCount())
            continue;
        AppRow &target = m_rows[size_t(change.row)];
        if (target.fileName != change.fileName)
            continue;
        target.name = change.name;
        target.iconUrl = change.iconUrl;
        first = first < 0 ? change.row : std::min(first, change.row);
        last = std::max(last, change.row);
    }
    if (first >= 0)
        emit dataChanged(index(first, 1), index(last, 3), {Qt::DisplayRole});
}

bool AppListModel::isChecked(int i) const
{
    return i >= 0 && i < rowCount() && m_checked[size_t(i)];
}

void AppListModel::setChecked(int i, bool checked)
{
    if (i < 0 || i >= rowCount() || bool(m_checked[size_t(i)]) == checked)
        return;
    m_checked[size_t(i)] = checked ? 1 : 0;
    const QModelIndex cell = index(i, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

QString AppListModel::columnCaption(int column)
{
    switch (column) {
    case 0: return u"C"_s;
    case 1: return u"Название"_s;
    case 2: return u"Имя файла"_s;
    case 3: return u"Icon"_s;
    default: return {};
    }
}

} // namespace vestrel
