#include "apklist/RowFeed.h"

#include "apklist/ApkListModel.h"
#include "common/Shutdown.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace vestrel {

namespace {

// The list keeps its texts without spare room (ApkListModel squeezes what it
// owns alone); the scan still holds its own copy of the row, so take one
// without the spare room here.
QString exact(const QString &text)
{
    return text.capacity() > text.size() ? QString(text.constData(), text.size()) : text;
}

} // namespace

struct RowFeed::State
{
    QPointer<QObject> ui;
    QPointer<ApkListModel> model;

    QMutex mutex;
    std::deque<ApkRow> queued;
    bool stepPending = false;

    // UI thread only.
    QElapsedTimer sinceStep;
    int added = 0;

    // UI thread: appends up to max queued rows.
    void step(size_t max)
    {
        std::vector<ApkRow> rows;
        {
            QMutexLocker lock(&mutex);
            const size_t n = std::min(max, queued.size());
            rows.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                rows.push_back(std::move(queued.front()));
                queued.pop_front();
            }
        }
        if (!rows.empty() && model && !shutdownRequested())
            added += model->appendRows(std::move(rows));
        sinceStep.start();
    }

    // UI thread: the next step, IntervalMs after the last one; steps follow
    // each other until the queue is empty.
    void schedule(const std::shared_ptr<State> &self)
    {
        const qint64 since = sinceStep.isValid() ? sinceStep.elapsed() : IntervalMs;
        QTimer::singleShot(int(std::max<qint64>(0, IntervalMs - since)), ui, [self] {
            self->step(MaxBatch);
            {
                QMutexLocker lock(&self->mutex);
                if (self->queued.empty()) {
                    self->stepPending = false;
                    return;
                }
            }
            self->schedule(self);
        });
    }
};

RowFeed::RowFeed(QObject *ui, ApkListModel *model) : m_state(std::make_shared<State>())
{
    m_state->ui = ui;
    m_state->model = model;
}

RowFeed::~RowFeed() = default;

void RowFeed::add(const ApkRow &row)
{
    ApkRow copy = row;
    for (QString ApkRow::*text : ApkRowTexts)
        copy.*text = exact(row.*text);
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->queued.push_back(std::move(copy));
        if (m_state->stepPending)
            return;
        m_state->stepPending = true;
    }
    QMetaObject::invokeMethod(
        m_state->ui, [state = m_state] { state->schedule(state); }, Qt::QueuedConnection);
}

int RowFeed::finish()
{
    m_state->step(SIZE_MAX);
    return m_state->added;
}

} // namespace vestrel
