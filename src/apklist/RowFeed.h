#pragma once

#include "apk/ApkRow.h"

#include <QObject>

#include <memory>

namespace vestrel {

class ApkListModel;

// Carries the rows of a running search or drop into the APK list, so the list
// fills as the search goes: rows queued on a worker thread are appended on the
// UI thread of ui in their order, in steps at most IntervalMs apart (the first
// row at once) and of at most MaxBatch rows, so no step stalls the UI for long.
class RowFeed
{
public:
    static constexpr int IntervalMs = 100;
    static constexpr int MaxBatch = 1024;

    RowFeed(QObject *ui, ApkListModel *model);
    ~RowFeed();
    RowFeed(const RowFeed &) = delete;
    RowFeed &operator=(const RowFeed &) = delete;

    // Any thread: queues a row behind those queued before.
    void add(const ApkRow &row);

    // UI thread: appends every row still queued; returns how many rows this
    // feed has added to the list in all (fewer than queued when the list is full
    // or a file was listed already).
    int finish();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vestrel
