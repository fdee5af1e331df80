#pragma once

#include "lists/ImageList.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

namespace vestrel {

// How a run ended for a row: neither, green (done), red (failed) or silver
// (kept: a file left as it was by the user's choice, neither done nor failed).
enum class RowOutcome : quint8 { None, Ok, Failed, Kept };

// What the two lists share: rows addressed by position, a check box in
// column 0, the image of row r from an image list shown in column 1, fixed
// column captions, no in-place editing. The rows and their ticks are kept by
// CheckedRowsModel below. Used on the UI thread only.
class CheckedListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The model repaints the icons when the image list changes.
    void setImageList(ImageList *images);
    ImageList *imageList() const { return m_images; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool isChecked(int i) const;
    void setChecked(int i, bool checked);

    // What a search looks in for row r: its label, file name and package name,
    // one per line (a search text never spans two of them: it holds no line break).
    virtual QString searchText(int r) const = 0;

protected:
    CheckedListModel(int columns, QObject *parent);

    // Check state of column 0 and image of column 1; null for other roles and cells.
    QVariant sharedData(int row, int column, int role) const;
    // The colours of an outcome, the same in both lists: red or green behind
    // black text; null for other roles and for no outcome.
    static QVariant outcomeData(RowOutcome outcome, int role);
    // The colours of a name cell. standIn: the APK was read and names no
    // label, so the cell shows the package name, greyed as Android's settings
    // tell such an application apart; an outcome's colours come first.
    static QVariant nameCellData(RowOutcome outcome, bool standIn, int role);
    virtual QString caption(int column) const = 0;

    virtual int rowsHeld() const = 0;
    virtual bool tickAt(int i) const = 0;
    virtual void setTickAt(int i, bool tick) = 0;

private:
    void imagesChanged();

    const int m_columns;
    QPointer<ImageList> m_images;
};

// A list of Row values, each with its tick: the two are changed together
// only, so they can never drift apart.
template <typename Row> class CheckedRowsModel : public CheckedListModel
{
protected:
    using CheckedListModel::CheckedListModel;

    int rowsHeld() const override { return static_cast<int>(m_entries.size()); }
    bool tickAt(int i) const override { return m_entries[size_t(i)].ticked; }
    void setTickAt(int i, bool tick) override { m_entries[size_t(i)].ticked = tick; }

    const Row &rowAt(int i) const { return m_entries[size_t(i)].row; }
    Row &rowAt(int i) { return m_entries[size_t(i)].row; }
    bool noRows() const { return m_entries.empty(); }

    // Appended rows start unticked.
    void appendRow(Row row) { m_entries.push_back({std::move(row), false}); }
    void reserveRows(size_t n) { m_entries.reserve(n); }
    // Rows first .. first + count - 1, with their ticks.
    void eraseRows(int first, int count)
    {
        const auto begin = m_entries.begin() + first;
        m_entries.erase(begin, begin + count);
    }
    // Frees the memory as well.
    void dropRows() { std::vector<Entry>().swap(m_entries); }
    void tickEvery(bool tick)
    {
        for (Entry &entry : m_entries)
            entry.ticked = tick;
    }
    // The rows where take(i) holds only.
    template <typename Take> void tickWhere(bool tick, const Take &take)
    {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (take(int(i)))
                m_entries[i].ticked = tick;
        }
    }
    // order[pos] is the old position of the row that goes to pos; ticks move with their rows.
    void reorderRows(const std::vector<int> &order)
    {
        std::vector<Entry> moved;
        moved.reserve(order.size());
        for (const int old : order)
            moved.push_back(std::move(m_entries[size_t(old)]));
        m_entries = std::move(moved);
    }

private:
    struct Entry
    {
        Row row;
        bool ticked = false;
    };
    std::vector<Entry> m_entries;
};

} // namespace vestrel
