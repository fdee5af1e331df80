#pragma once

#include <QList>
#include <QtGlobal>

#include <array>
#include <atomic>

namespace vestrel {

// The APK list never holds more rows than the tables below have entries.
inline constexpr int MaxRows = 65536;

// A table keyed by row position: entry i holds i to mark row i, -1 (or anything
// else) otherwise. The UI thread and the workers read and write it one whole
// entry at a time, without a lock; positions outside the table read as -1 and
// are never written.
class IndexTable
{
public:
    IndexTable();
    IndexTable(const IndexTable &) = delete;
    IndexTable &operator=(const IndexTable &) = delete;

    static constexpr int size() { return MaxRows; }

    qint32 at(int i) const;
    void set(int i, qint32 value);

    bool marks(int i) const { return at(i) == i; }
    void mark(int i) { set(i, i); }
    void unmark(int i) { set(i, -1); }

    // Every entry := -1.
    void reset();
    // Entry i := entries[i] for the entries given (those past the table's end
    // are dropped), every later entry := -1: a record of an earlier, longer
    // list must not mark rows added since.
    void fill(const QList<qint32> &entries);

private:
    std::array<std::atomic<qint32>, MaxRows> m_entries;
};

// Rows ticked when an installation started, and the outcome of the last run.
extern IndexTable SelIndex;
extern IndexTable OkIndex;
extern IndexTable FailIndex;

// Index (0..7) of the column whose header was clicked last.
extern std::atomic<qint32> SortColumn;
// The select-all toggle: 0 or 1.
extern std::atomic<quint8> SelectAllState;

// The state of a new main window: every table entry -1, SortColumn and
// SelectAllState 0.
void resetRowTables();

// Start of an installation run: OkIndex and FailIndex := -1 throughout. The
// failure reasons noted for the previous run stop showing at the same moment.
void resetOutcomeTables();

// Raised by every reset of the outcome tables; lets the list tell a failure
// reason of the current run from a stale one without a lock.
quint64 outcomeGeneration();

} // namespace vestrel
