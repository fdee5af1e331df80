/*
 * Process-wide tables that hold a number per row position, -1 meaning none, beside the sort and
 * select-all state. Entries are separate relaxed atomics, so a read during a reset may find old
 * and new values mixed.
 */
#include "apklist/RowTables.h"

#include <algorithm>

namespace vestrel {

IndexTable SelIndex;
IndexTable OkIndex;
IndexTable FailIndex;
std::atomic<qint32> SortColumn{0};
std::atomic<quint8> SelectAllState{0};

namespace {
std::atomic<quint64> generation{0};
} // namespace

IndexTable::IndexTable()
{
    reset();
}

qint32 IndexTable::at(int i) const
{
    if (i < 0 || i >= MaxRows)
        return -1;
    return m_entries[static_cast<size_t>(i)].load(std::memory_order_relaxed);
}

void IndexTable::set(int i, qint32 value)
{
    if (i < 0 || i >= MaxRows)
        return;
    m_entries[static_cast<size_t>(i)].store(value, std::memory_order_relaxed);
}

void IndexTable::reset()
{
    for (auto &entry : m_entries)
        entry.store(-1, std::memory_order_relaxed);
}

void IndexTable::fill(const QList<qint32> &entries)
{
    const int given = int(std::min<qsizetype>(entries.size(), MaxRows));
    for (int i = 0; i < given; ++i)
        set(i, entries.at(i));
    // Clears the tail so no earlier value survives: given 3 entries, positions 3 to MaxRows - 1
    // become -1.
    for (int i = given; i < MaxRows; ++i)
        set(i, -1);
}

void resetRowTables()
{
    SelectAllState = 0;
    SortColumn = 0;
    SelIndex.reset();
    resetOutcomeTables();
}

void resetOutcomeTables()
{
    OkIndex.reset();
    FailIndex.reset();
    // Comes last, so whoever reads the new number finds the old outcomes gone.
    generation.fetch_add(1);
}

quint64 outcomeGeneration()
{
    return generation.load();
}

} // namespace vestrel
