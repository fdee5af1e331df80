#include "common/Worker.h"

namespace vestrel {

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
    m_pool.start(worker);
}

bool WorkerLane::busy() const
{
    return m_pool.activeThreadCount() > 0;
}

bool WorkerLane::shutdown(int ms)
{
    m_pool.clear();
    return m_pool.waitForDone(ms);
}

bool WorkerLane::waitForIdle(int ms)
{
    return m_pool.waitForDone(ms);
}

} // namespace vestrel
