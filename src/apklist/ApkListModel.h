#pragma once

#include "apk/ApkRow.h"
#include "apklist/RowTables.h"
#include "lists/CheckedListModel.h"

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace vestrel {

// Positions of the rows by path: open addressing over the rows' own paths,
// so it holds one number per slot and no copy of a path. Nothing is ever
// taken out: a row that leaves alone has the index rebuilt.
class RowPathIndex
{
public:
    // pathAt(k): the path of the row at position k.
    template <typename PathAt> int find(const QString &path, PathAt pathAt) const
    {
        if (m_slots.empty())
            return -1;
        for (size_t slot = slotOf(path);; slot = (slot + 1) & (m_slots.size() - 1)) {
            const int k = m_slots[slot];
            if (k < 0 || pathAt(k) == path)
                return k;
        }
    }
    // Adds position k; the table stays at most half full.
    template <typename PathAt> void insert(int k, PathAt pathAt)
    {
        if (2 * (m_used + 1) > m_slots.size())
            rebuild(k, pathAt, std::max<size_t>(64, 4 * (m_used + 1)));
        place(k, pathAt(k));
    }
    // Positions 0 .. count - 1, after the rows moved.
    template <typename PathAt> void rebuild(int count, PathAt pathAt, size_t minSlots = 0)
    {
        size_t size = 64;
        while (size < std::max(minSlots, 2 * size_t(count) + 2))
            size *= 2;
        m_slots.assign(size, -1);
        m_used = 0;
        for (int k = 0; k < count; ++k)
            place(k, pathAt(k));
    }
    void clear();

private:
    size_t slotOf(const QString &path) const;
    void place(int k, const QString &path);

    std::vector<qint32> m_slots; // -1: empty
    size_t m_used = 0;
};

class RowFilterModel;

// The APK list (sListView1): one ApkRow per row, addressed by position.
// Column 0 "C" holds the check box and an empty caption; column c >= 1 shows
// sub-item c - 1. Row colours come from OkIndex and FailIndex, the icon of
// column 1 from the row's position in the image list. Used on the UI thread only.
class ApkListModel : public CheckedRowsModel<ApkRow>
{
    Q_OBJECT
public:
    static constexpr int MaxRows = vestrel::MaxRows;
    static constexpr int ColumnCount = 8;

    explicit ApkListModel(QObject *parent = nullptr);
    ~ApkListModel() override;

    // PngList1: column 1 of row r shows its image r.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Row i; an empty row when i is out of range.
    const ApkRow &row(int i) const;
    QString searchText(int r) const override;

    // Appends the rows as one insertion, as many as fit below MaxRows; returns
    // how many were added. Added rows start unticked. A file whose path is
    // listed already is not listed again: its row takes the new read in its
    // place when the file's stamp changed, else the read is dropped.
    int appendRows(std::vector<ApkRow> rows);

    // The row that lists path, or -1.
    int findPath(const QString &path) const;
    // The path and stamp of every row, for a search that reads only what changed.
    QHash<QString, FileStamp> listedStamps() const;

    // Removes row i with its tick, image, outcome colours and reasons; the rows
    // below move up, theirs with them.
    void removeRowAt(int i);

    // Removes all rows (Button4Click). Tables, SortColumn, SelectAllState and
    // the image list keep their values.
    void clear();

    // Sub-item 6 of row i: the image file the row shows.
    void setRealIconPath(int i, const QString &path);

    // CheckBox1Click: goes by SelectAllState, not by the box. 0: tick every
    // row, state 1; 1: untick every row, state 0. An empty list only flips it.
    // With shown, only the rows a search shows change; hidden ticks stay.
    void tickAll(const RowFilterModel *shown = nullptr);

    // sListView1ColumnClick: SortColumn := column, then an ascending, stable
    // sort by compareText of the column's sub-item (column 0 compares the
    // empty captions: the order stays). Check boxes move with their rows; the colour marks
    // and failure reasons stay at their positions. The caller rebuilds the
    // image list afterwards (its images are keyed by position).
    void sortByColumn(int column);

    // Raised whenever rows may have moved (sort, clear): a worker that read rows
    // by position checks it before it writes anything keyed by position.
    quint64 layoutGeneration() const { return m_layoutGeneration; }

    // Redraws the colours and tool tips after the outcome tables changed.
    void refreshColours();

    // Why the install of row i failed; shown as the tool tip of a red row
    // until the outcome tables are reset.
    void setFailReason(int i, const QString &text);
    QString failReason(int i) const;
    // What each device made of row i when the run installed on several; shown
    // as the tool tip of a green row (a red one shows its fail reason).
    void setOutcomeNote(int i, const QString &text);

    // The check before installing: row i's warning (empty: none). A row with one
    // shows the warning icon beside its file name, and the text as its tool tip
    // while no outcome or problem says more. The warning moves with its row.
    void setWarning(int i, const QString &text);
    void clearWarnings();
    // The icon of a warning; the window gives its style's.
    void setWarningIcon(const QIcon &icon) { m_warningIcon = icon; }
    static constexpr int WarningColumn = 2;

    // UTF-16 units with only ASCII a-z folded to A-Z: the first difference
    // decides by unit difference, else the length difference.
    static int compareText(QStringView a, QStringView b);

    static QString columnCaption(int column);

private:
    QString caption(int column) const override { return columnCaption(column); }
    QVariant toolTip(int r) const;
    void refreshRow(int k, ApkRow row);
    void shareAbis(ApkRow &row);

    // Failure reasons of the outcome run numbered m_reasonGeneration.
    QHash<int, QString> m_failReasons;
    // Rows whose text is a note for a green row rather than a fail reason.
    QSet<int> m_greenNotes;
    quint64 m_reasonGeneration = 0;
    quint64 m_layoutGeneration = 0;
    QIcon m_warningIcon;
    RowPathIndex m_paths;
    std::vector<QStringList> m_abiLists;
};

} // namespace vestrel
