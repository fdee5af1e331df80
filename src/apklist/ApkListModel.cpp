#include "apklist/ApkListModel.h"

#include "lists/ImageList.h"
#include "lists/RowFilterModel.h"

#include <algorithm>
#include <climits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

const ApkRow emptyRow;

// Texts built by concatenation carry spare capacity; at 65,536 rows of six
// texts that adds up. A text shared with others is left alone.
void tighten(QString &text)
{
    if (text.capacity() > text.size() && text.isDetached())
        text.squeeze();
}

void tighten(ApkRow &row)
{
    for (QString ApkRow::*text : ApkRowTexts)
        tighten(row.*text);
}

// More distinct ABI lists than this are not shared (there are a handful).
constexpr size_t MaxSharedAbiLists = 64;

inline char16_t foldAscii(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') ? char16_t(unit - (u'a' - u'A')) : unit;
}

// An APK read whole that names no label shows its package name, as Android's settings do.
bool namedByPackage(const ApkRow &row)
{
    return row.label.isEmpty() && row.problem.isEmpty() && !row.packageName.isEmpty();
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
        if (c == 0)
            return QString();
        if (c == 1 && namedByPackage(rowAt(r)))
            return rowAt(r).packageName;
        return rowAt(r).subItem(c - 1);
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
        // Red is applied after green, so a row in both tables is red.
        return nameCellData(FailIndex.marks(r) ? RowOutcome::Failed
                            : OkIndex.marks(r) ? RowOutcome::Ok
                                               : RowOutcome::None,
                            c == 1 && namedByPackage(rowAt(r)), role);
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
    if (FailIndex.marks(r) ||
        (OkIndex.marks(r) && m_greenNotes.contains(r) && m_reasonGeneration == outcomeGeneration())) {
        const QString reason = failReason(r);
        if (!reason.isEmpty())
            return reason;
    }
    if (!rowAt(r).problem.isEmpty())
        return rowAt(r).problem.text();
    if (!rowAt(r).warning.isEmpty())
        return rowAt(r).warning.text();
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

QString ApkListModel::searchText(int r) const
{
    const ApkRow &shown = row(r);
    return shown.label + u'\n' + shown.fileName() + u'\n' + shown.packageName;
}

const ApkRow &ApkListModel::row(int i) const
{
    if (i < 0 || i >= rowCount())
        return emptyRow;
    return rowAt(i);
}

int ApkListModel::findPath(const QString &path) const
{
    return m_paths.find(path, [this](int k) -> const QString & { return rowAt(k).filePath; });
}

QHash<QString, FileStamp> ApkListModel::listedStamps() const
{
    QHash<QString, FileStamp> stamps;
    stamps.reserve(rowCount());
    for (int k = 0; k < rowCount(); ++k)
        stamps.insert(rowAt(k).filePath, rowAt(k).stamp);
    return stamps;
}

int ApkListModel::appendRows(std::vector<ApkRow> rows)
{
    const int first = rowCount();
    // The new rows gather at the front of rows, in their order; the index
    // knows them at the positions they are about to take.
    const auto pathAt = [&](int k) -> const QString & {
        return k < first ? rowAt(k).filePath : rows[size_t(k - first)].filePath;
    };
    int added = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        ApkRow &row = rows[i];
        const int k = m_paths.find(row.filePath, pathAt);
        if (k >= first) {
            // The same file twice in one batch: the later read counts.
            if (rows[size_t(k - first)].stamp != row.stamp)
                rows[size_t(k - first)] = std::move(row);
        } else if (k >= 0) {
            if (rowAt(k).stamp != row.stamp)
                refreshRow(k, std::move(row));
        } else if (first + added < MaxRows) {
            if (size_t(added) != i)
                rows[size_t(added)] = std::move(row);
            m_paths.insert(first + added, pathAt);
            ++added;
        }
    }
    if (added == 0)
        return 0;
    beginInsertRows({}, first, first + added - 1);
    reserveRows(size_t(first + added));
    for (auto it = rows.begin(); it != rows.begin() + added; ++it) {
        tighten(*it);
        shareAbis(*it);
        appendRow(std::move(*it));
    }
    endInsertRows();
    return added;
}

// A file listed already that changed since: its row takes what was read now
// and keeps its place and tick; the warning of the old file goes.
void ApkListModel::refreshRow(int k, ApkRow row)
{
    tighten(row);
    shareAbis(row);
    rowAt(k) = std::move(row);
    emit dataChanged(index(k, 0), index(k, ColumnCount - 1));
}

// Most APKs name one of a few ABI lists: rows with equal lists share one.
void ApkListModel::shareAbis(ApkRow &row)
{
    if (row.nativeCodes.isEmpty())
        return;
    for (const QStringList &shared : m_abiLists) {
        if (shared == row.nativeCodes) {
            row.nativeCodes = shared;
            return;
        }
    }
    if (m_abiLists.size() < MaxSharedAbiLists)
        m_abiLists.push_back(row.nativeCodes);
}

void ApkListModel::removeRowAt(int i)
{
    const int n = rowCount();
    if (i < 0 || i >= n)
        return;
    beginRemoveRows({}, i, i);
    ++m_layoutGeneration;
    eraseRows(i, 1);
    m_paths.rebuild(n - 1, [this](int k) -> const QString & { return rowAt(k).filePath; });
    // Outcomes are kept by position: those of the rows below move up with them.
    for (IndexTable *table : {&OkIndex, &FailIndex}) {
        for (int k = i; k < std::min(n, MaxRows); ++k) {
            if (k + 1 < n && table->marks(k + 1))
                table->mark(k);
            else
                table->unmark(k);
        }
    }
    QHash<int, QString> reasons;
    for (auto it = m_failReasons.cbegin(); it != m_failReasons.cend(); ++it) {
        if (it.key() != i)
            reasons.insert(it.key() > i ? it.key() - 1 : it.key(), it.value());
    }
    m_failReasons = std::move(reasons);
    QSet<int> notes;
    for (const int k : std::as_const(m_greenNotes)) {
        if (k != i)
            notes.insert(k > i ? k - 1 : k);
    }
    m_greenNotes = std::move(notes);
    endRemoveRows();
    // Image k belongs to row k: the same position goes.
    if (ImageList *images = imageList())
        images->removeAt({i});
}

void ApkListModel::clear()
{
    beginResetModel();
    ++m_layoutGeneration;
    dropRows();
    m_paths.clear();
    endResetModel();
}

void ApkListModel::setRealIconPath(int i, const QString &path)
{
    if (i < 0 || i >= rowCount())
        return;
    QString &cell = rowAt(i).realIconPath;
    if (cell == path)
        return;
    cell = path;
    tighten(cell);
    const QModelIndex at = index(i, 7);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void ApkListModel::tickAll(const RowFilterModel *shown)
{
    const bool tick = SelectAllState.load() == 0;
    if (shown && shown->filtering())
        tickWhere(tick, [shown](int i) { return shown->isShown(i); });
    else
        tickEvery(tick);
    if (!noRows())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    SelectAllState = tick ? 1 : 0;
}

void ApkListModel::sortByColumn(int column)
{
    SortColumn = column;
    const int n = rowCount();
    if (n < 2)
        return;
    // The caption column compares empty captions: every row is equal and a
    // stable sort keeps the order as it is.
    if (column < 1 || column >= ColumnCount)
        return;

    // The column's texts, made once: the file name and the size are not kept.
    std::vector<QString> keys(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        keys[size_t(k)] = rowAt(k).subItem(column - 1);
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compareText(keys[size_t(a)], keys[size_t(b)]) < 0; });
    keys = {};

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    ++m_layoutGeneration;
    std::vector<int> newPosition(static_cast<size_t>(n));
    for (int pos = 0; pos < n; ++pos)
        newPosition[size_t(order[size_t(pos)])] = pos;
    reorderRows(order);
    m_paths.rebuild(n, [this](int k) -> const QString & { return rowAt(k).filePath; });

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
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                     {Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

void ApkListModel::setFailReason(int i, const QString &text)
{
    if (i < 0 || i >= MaxRows)
        return;
    const quint64 generation = outcomeGeneration();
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
    setFailReason(i, text);
    if (i >= 0 && i < MaxRows)
        m_greenNotes.insert(i);
}

void ApkListModel::setWarning(int i, const QString &text)
{
    if (i < 0 || i >= rowCount() || rowAt(i).warning.text() == text)
        return;
    rowAt(i).warning = text;
    emit dataChanged(index(i, 0), index(i, ColumnCount - 1), {Qt::DecorationRole, Qt::ToolTipRole});
}

void ApkListModel::clearWarnings()
{
    for (int i = 0; i < rowCount(); ++i)
        setWarning(i, QString());
}

QString ApkListModel::failReason(int i) const
{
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
        if (x != y)
            return int(x) - int(y);
    }
    return int(std::clamp<qsizetype>(a.size() - b.size(), INT_MIN, INT_MAX));
}

void RowPathIndex::clear()
{
    std::vector<qint32>().swap(m_slots);
    m_used = 0;
}

size_t RowPathIndex::slotOf(const QString &path) const
{
    return size_t(qHash(path, 0)) & (m_slots.size() - 1);
}

void RowPathIndex::place(int k, const QString &path)
{
    size_t slot = slotOf(path);
    while (m_slots[slot] >= 0)
        slot = (slot + 1) & (m_slots.size() - 1);
    m_slots[slot] = k;
    ++m_used;
}

} // namespace vestrel
