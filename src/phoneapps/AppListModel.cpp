/*
 * Holds the listed applications in order, each with its tick and outcome, and answers a view's
 * questions about them cell by cell. Rows enter through appendRows; applyNames and setOutcome
 * change them in place and report the touched span with dataChanged. Removal and clearing run
 * between the begin and end calls that views and the filter model depend on. Ticks sit beside
 * their rows, but images live in a separate list matched by position alone, so removeRowsAt has to
 * shorten both.
 */
#include "phoneapps/AppListModel.h"

#include "lists/ImageList.h"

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
    const ListedApp &entry = rowAt(r);
    const AppRow &appRow = entry.app;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 1:
            return appRow.unlabelled ? appRow.package : appRow.name;
        case 2:
            return appRow.fileName;
        case 3:
            return appRow.iconUrl;
        default:
            return QString();
        }
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
        return nameCellData(entry.outcome, index.column() == 1 && appRow.unlabelled, role);
    case Qt::ToolTipRole:
        if (!entry.failReason.isEmpty())
            return entry.failReason;
        return {};
    default:
        return sharedData(r, index.column(), role);
    }
}

QString AppListModel::searchText(int r) const
{
    const AppRow &shown = row(r);
    return shown.name + u'\n' + shown.fileName + u'\n' + shown.package;
}

const AppRow &AppListModel::row(int i) const
{
    // emptyRow lives as long as the program, so a reference to it stays valid. A reference to a
    // real row holds only until rows are added or removed, as the vector may move them.
    if (i < 0 || i >= rowCount())
        return emptyRow;
    return rowAt(i).app;
}

QList<AppRow> AppListModel::rows() const
{
    QList<AppRow> all;
    all.reserve(rowCount());
    for (int i = 0; i < rowCount(); ++i)
        all.append(rowAt(i).app);
    return all;
}

void AppListModel::appendRows(const QList<AppRow> &rows)
{
    // With nothing to add, the last index would fall before the first (10 and 9 for a list of
    // ten), which is no valid range for beginInsertRows.
    if (rows.isEmpty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (const AppRow &row : rows)
        appendRow(ListedApp{row, RowOutcome::None, {}});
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
        AppRow &target = rowAt(change.row).app;
        // Rows may have moved since the change was prepared. If row 4 was removed meanwhile, a
        // change made for row 5 now meets the next application's file name and is dropped.
        if (target.fileName != change.fileName)
            continue;
        // An APK that names no label keeps the placeholder behind its package name.
        target.unlabelled = change.name.isEmpty();
        if (!target.unlabelled)
            target.name = change.name;
        target.iconUrl = change.iconUrl;
        first = first < 0 ? change.row : std::min(first, change.row);
        last = std::max(last, change.row);
    }
    // Sent once, after all names are written, so handlers read final texts. Changes to rows 3 and
    // 40 report 3 to 40, including untouched rows between them. DisplayRole makes RowFilterModel
    // fold the search texts again; ForegroundRole covers the greying of unlabelled names.
    if (first >= 0)
        emit dataChanged(index(first, 1), index(last, 3), {Qt::DisplayRole, Qt::ForegroundRole});
}

void AppListModel::setOutcome(int i, RowOutcome outcome, const QString &failReason)
{
    if (i < 0 || i >= rowCount())
        return;
    ListedApp &entry = rowAt(i);
    entry.outcome = outcome;
    // A reason passed with any other outcome is dropped, so the tool tip never explains a row that
    // is green or uncoloured.
    entry.failReason = outcome == RowOutcome::Failed || outcome == RowOutcome::Kept ? failReason : QString();
    // DisplayRole is left out since no text changed, which spares RowFilterModel from folding the
    // row again.
    emit dataChanged(index(i, 0), index(i, ColumnCount - 1), {Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

RowOutcome AppListModel::outcome(int i) const
{
    return i < 0 || i >= rowCount() ? RowOutcome::None : rowAt(i).outcome;
}

QString AppListModel::failReason(int i) const
{
    return i < 0 || i >= rowCount() ? QString() : rowAt(i).failReason;
}

void AppListModel::clearOutcomes()
{
    int first = -1;
    int last = -1;
    for (int i = 0; i < rowCount(); ++i) {
        ListedApp &entry = rowAt(i);
        // Such a row has no reason to clear either: appendRows and setOutcome both leave it empty
        // when there is no outcome.
        if (entry.outcome == RowOutcome::None)
            continue;
        entry.outcome = RowOutcome::None;
        entry.failReason.clear();
        first = first < 0 ? i : first;
        // i only grows, so the latest hit is the end of the span.
        last = i;
    }
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

void AppListModel::removeRowsAt(QList<int> positions)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // Ranges are checked before the first removal, while rowCount() still matches the positions
    // the caller meant.
    positions.removeIf([this](int i) { return i < 0 || i >= rowCount(); });
    // From the bottom up, one removal per run of adjacent rows, so the
    // positions still to remove stay where they were.
    qsizetype end = positions.size();
    // Positions 2, 3, 7 give two passes: end = 3 finds the run 7 to 7, then end = 2 walks start
    // back to 0 and removes 2 to 3. The runs rely on the list being sorted and free of duplicates.
    while (end > 0) {
        qsizetype start = end - 1;
        while (start > 0 && positions.at(start - 1) == positions.at(start) - 1)
            --start;
        const int first = positions.at(start);
        const int last = positions.at(end - 1);
        beginRemoveRows({}, first, last);
        // Erases the rows together with their ticks and outcomes; it must stay between the begin
        // and end calls so that views and proxies can adjust their indexes.
        eraseRows(first, last - first + 1);
        endRemoveRows();
        end = start;
    }
    // Image k belongs to row k: the same positions go.
    if (ImageList *images = imageList())
        images->removeAt(positions);
}

QString AppListModel::columnCaption(int column)
{
    switch (column) {
    case 0:
        return u"C"_s;
    case 1:
        return tr("Название");
    case 2:
        return tr("Имя файла");
    case 3:
        return u"Icon"_s;
    default:
        return {};
    }
}

} // namespace vestrel
