/*
 * Presents APK rows to a Qt table view: cell texts, outcome colours, a warning icon and one tool
 * tip per row. Text columns map to ApkRow members through fieldOfColumn, for display and for
 * sorting alike. Row colours come from FailIndex and OkIndex, and the outcome generation decides
 * whether the reason texts kept here still count. Sorting and clearing raise the layout
 * generation, which tells TGetIcons that the row positions it remembers no longer hold; appending
 * leaves it unchanged.
 */
#include "catalogue/ApkListModel.h"

#include "catalogue/ImageList.h"

#include <algorithm>
#include <climits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// row() returns a reference even for a bad index, so this empty row has to outlive the call.
const ApkRow emptyRow;

// The member that column c (c >= 1) shows, or nullptr for the caption column.
QString ApkRow::*fieldOfColumn(int column)
{
    // Column 1 gives entry 0 (label) and column 7 gives entry 6 (realIconPath); 0 and 8 give
    // nullptr.
    if (column < 1 || column > ApkRow::SubItemCount)
        return nullptr;
    return ApkRowFields[size_t(column - 1)];
}

// Texts built by concatenation carry spare capacity; at 65,536 rows of seven
// cells that adds up. A text shared with others is left alone.
void tighten(QString &text)
{
    // Squeezing a shared QString would first give it a buffer of its own and so use more memory.
    // The default icon path that TGetIcons hands to many rows is such a text.
    if (text.capacity() > text.size() && text.isDetached())
        text.squeeze();
}

void tighten(ApkRow &row)
{
    for (QString ApkRow::*field : ApkRowFields)
        tighten(row.*field);
}

inline char16_t foldAscii(char16_t unit)
{
    // The offset is 32, so 'k' (107) becomes 'K' (75). Letters outside a to z, Cyrillic ones
    // included, keep their case.
    return (unit >= u'a' && unit <= u'z') ? char16_t(unit - (u'a' - u'A')) : unit;
}

} // namespace

ApkListModel::ApkListModel(QObject *parent) : CheckedRowsModel(ColumnCount, parent) {}

ApkListModel::~ApkListModel() = default;

QVariant ApkListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const int r = index.row();
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The caption column has no member behind it: fieldOfColumn(0) is nullptr and must not be
        // dereferenced.
        if (c == 0)
            return QString();
        return rowAt(r).*fieldOfColumn(c);
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
        // Red is applied after green, so a row in both tables is red.
        return outcomeData(FailIndex.marks(r) ? RowOutcome::Failed
                           : OkIndex.marks(r) ? RowOutcome::Ok
                                              : RowOutcome::None,
                           role);
    case Qt::ToolTipRole:
        return toolTip(r);
    case Qt::DecorationRole:
        if (c == WarningColumn && !rowAt(r).warning.isEmpty())
            return m_warningIcon;
        return sharedData(r, c, role);
    default:
        return sharedData(r, c, role);
    }
}

// The one choice of the row's tool tip: why it failed (with several devices,
// each one's outcome), else why the file cannot be used, else the warning of
// the check before installing.
QVariant ApkListModel::toolTip(int r) const
{
    // A red row asks for its reason at once; a green row does so if setOutcomeNote marked it in
    // the current outcome generation. An empty reason falls through, so a red row can still show
    // its problem or warning.
    if (FailIndex.marks(r) ||
        (OkIndex.marks(r) && m_greenNotes.contains(r) && m_reasonGeneration == outcomeGeneration())) {
        const QString reason = failReason(r);
        if (!reason.isEmpty())
            return reason;
    }
    if (!rowAt(r).problem.isEmpty())
        return rowAt(r).problem;
    if (!rowAt(r).warning.isEmpty())
        return rowAt(r).warning;
    return {};
}

QString ApkListModel::columnCaption(int column)
{
    switch (column) {
    case 0:
        return u"C"_s;
    case 1:
        return tr("Название");
    case 2:
        return tr("Имя файла");
    case 3:
        return tr("Версия");
    case 4:
        return tr("Размер");
    case 5:
        return u"filepach"_s;
    case 6:
        return u"iconpach"_s;
    case 7:
        return u"realiconpath"_s;
    default:
        return {};
    }
}

const ApkRow &ApkListModel::row(int i) const
{
    if (i < 0 || i >= rowCount())
        return emptyRow;
    return rowAt(i);
}

int ApkListModel::appendRows(std::vector<ApkRow> rows)
{
    const int first = rowCount();
    // Rows beyond the room left are dropped: with room for 10 and 25 rows given, the first 10 go
    // in and 10 is returned.
    const int added = static_cast<int>(std::min<size_t>(rows.size(), size_t(MaxRows - first)));
    if (added <= 0)
        return 0;
    // Qt takes the last row inclusively, hence the - 1; with nothing to add the range would be
    // reversed, so that case has already returned.
    beginInsertRows({}, first, first + added - 1);
    reserveRows(size_t(first + added));
    for (auto it = rows.begin(); it != rows.begin() + added; ++it) {
        tighten(*it);
        appendRow(std::move(*it));
    }
    endInsertRows();
    return added;
}

void ApkListModel::clear()
{
    beginResetModel();
    ++m_layoutGeneration;
    dropRows();
    endResetModel();
}

void ApkListModel::setRealIconPath(int i, const QString &path)
{
    if (i < 0 || i >= rowCount())
        return;
    QString &cell = rowAt(i).realIconPath;
    // An unchanged path sends no signal, so a repeated icon run does not repaint rows that stay
    // the same.
    if (cell == path)
        return;
    cell = path;
    tighten(cell);
    const QModelIndex at = index(i, 7);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void ApkListModel::tickAll()
{
    // State 0 ticks the rows and becomes 1; another state unticks them and becomes 0. It flips on
    // an empty list too.
    const bool tick = SelectAllState.load() == 0;
    tickEvery(tick);
    if (!noRows())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    SelectAllState = tick ? 1 : 0;
}

void ApkListModel::sortByColumn(int column)
{
    // Stored before the early returns, so the column is remembered even when there is nothing to
    // sort.
    SortColumn = column;
    const int n = rowCount();
    if (n < 2)
        return;
    QString ApkRow::*field = fieldOfColumn(column);
    // The caption column compares empty captions: every row is equal and a
    // stable sort keeps the order as it is.
    if (!field)
        return;

    // order[pos] is the old row that goes to pos. Texts C, A, B give order {1, 2, 0} and, as its
    // inverse, newPosition {2, 0, 1}: old row 0 ends at position 2.
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compareText(rowAt(a).*field, rowAt(b).*field) < 0; });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    ++m_layoutGeneration;
    std::vector<int> newPosition(static_cast<size_t>(n));
    for (int pos = 0; pos < n; ++pos)
        newPosition[size_t(order[size_t(pos)])] = pos;
    reorderRows(order);

    // These indexes still hold the old row numbers. Each is moved to its row's new position in the
    // same column, so that selections follow their rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &idx : before)
        after.append(idx.isValid() ? index(newPosition[size_t(idx.row())], idx.column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ApkListModel::refreshColours()
{
    if (noRows())
        return;
    // Outcome tables live outside the model, so a change in them shows once this signal is sent.
    // The tool tip role is included because toolTip reads the same tables.
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                     {Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

void ApkListModel::setFailReason(int i, const QString &text)
{
    // The limit is MaxRows, not rowCount(), so a text may be kept for a position that has no row
    // yet; the signal below is sent for existing rows.
    if (i < 0 || i >= MaxRows)
        return;
    const quint64 generation = outcomeGeneration();
    // The first text of a new generation discards those of the previous one.
    if (generation != m_reasonGeneration) {
        m_failReasons.clear();
        m_greenNotes.clear();
        m_reasonGeneration = generation;
    }
    m_failReasons.insert(i, text);
    m_greenNotes.remove(i);
    if (i < rowCount())
        emit dataChanged(index(i, 0), index(i, ColumnCount - 1), {Qt::ToolTipRole});
}

void ApkListModel::setOutcomeNote(int i, const QString &text)
{
    // This call must come first: it removes i from m_greenNotes, so an insert made before it would
    // be lost.
    setFailReason(i, text);
    if (i >= 0 && i < MaxRows)
        m_greenNotes.insert(i);
}

void ApkListModel::setWarning(int i, const QString &text)
{
    if (i < 0 || i >= rowCount() || rowAt(i).warning == text)
        return;
    rowAt(i).warning = text;
    emit dataChanged(index(i, 0), index(i, ColumnCount - 1), {Qt::DecorationRole, Qt::ToolTipRole});
}

void ApkListModel::clearWarnings()
{
    // setWarning returns early on an equal text, so rows without a warning send no signal.
    for (int i = 0; i < rowCount(); ++i)
        setWarning(i, QString());
}

QString ApkListModel::failReason(int i) const
{
    // Texts of an older generation stay stored until the next setFailReason, but are not shown.
    if (m_reasonGeneration != outcomeGeneration())
        return {};
    return m_failReasons.value(i);
}

int ApkListModel::compareText(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const QChar *pa = a.data();
    const QChar *pb = b.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = foldAscii(pa[i].unicode());
        const char16_t y = foldAscii(pb[i].unicode());
        // Compares code units, not by locale: 'z' folds to U+005A and sorts before Cyrillic
        // U+0411.
        if (x != y)
            return int(x) - int(y);
    }
    // When one text begins the other, the shorter comes first: "apk" against "APK2" gives -1. The
    // clamp keeps the sign when the difference does not fit an int.
    return int(std::clamp<qsizetype>(a.size() - b.size(), INT_MIN, INT_MAX));
}

} // namespace vestrel
