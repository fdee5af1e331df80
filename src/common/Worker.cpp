#include "common/Worker.h"

#include "common/Shutdown.h"

#include <atomic>

namespace vestrel {

namespace {
std::atomic_int endOfRunPause{DefaultEndOfRunPauseMs};
} // namespace

int endOfRunPauseMs()
{
    return endOfRunPause.load();
}

void setEndOfRunPauseMs(int ms)
{
    endOfRunPause.store(ms);
}

bool Worker::pauseAtEnd()
{
    return sleepUnlessShutdown(endOfRunPauseMs());
}

QString Worker::doneText()
{
    return tr("Готово");
}

Worker::Worker()
{
    setAutoDelete(false);
}

void Worker::run()
{
    Execute();
    emit finished();
    // The object belongs to the thread that created it (the UI thread), which deletes it.
    deleteLater();
}

UiStepWorker::UiStepWorker(QObject *context, std::function<void()> step) : m_context(context), m_step(std::move(step))
{
}

void UiStepWorker::Execute()
{
    runOnUi(m_context.data(), m_step);
}

WorkerLane::WorkerLane()
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

WorkerLane::~WorkerLane()
{
    shutdown(2000);
}

void WorkerLane::start(Worker *worker)
{
    m_started.removeAll(nullptr);
    m_started.append(worker);
    m_pool.start(worker);
}

bool WorkerLane::busy() const
{
    return m_pool.activeThreadCount() > 0;
}

bool WorkerLane::shutdown(int ms)
{
    // Queued workers are not auto-deleted by the pool, so take them back and free them.
    for (const QPointer<Worker> &worker : std::as_const(m_started)) {
        if (worker && m_pool.tryTake(worker.data()))
            delete worker.data();
    }
    m_started.clear();
    return m_pool.waitForDone(ms);
}

bool WorkerLane::waitForIdle(int ms)
{
    return m_pool.waitForDone(ms);
}

} // namespace vestrel
