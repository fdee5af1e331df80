#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

namespace vestrel {

// How long a worker's last status text stays before it closes its run. One
// setting for every worker; tests set it near zero.
int endOfRunPauseMs();
void setEndOfRunPauseMs(int ms);
inline constexpr int DefaultEndOfRunPauseMs = 2000;

// Base of the three workers. A worker is created not yet running, releases
// itself when Execute returns, and runs on a lane of its kind.
class Worker : public QObject, public QRunnable
{
    Q_OBJECT
public:
    Worker();
    virtual void Execute() = 0;

protected:
    // The end-of-run pause; false (early) when the program is ending.
    static bool pauseAtEnd();

signals:
    void finished();

private:
    void run() final;
};

// One lane per kind of worker: a second worker of the same kind waits until the
// running one has ended, so two never work on the same controls at once.
class WorkerLane
{
public:
    WorkerLane();
    ~WorkerLane();

    void start(Worker *worker);
    bool busy() const;
    // Drops queued workers and waits up to ms for the running one.
    bool shutdown(int ms);
    // Tests wait for a lane to become idle.
    bool waitForIdle(int ms);

private:
    QThreadPool m_pool;
    // Workers handed to the pool; queued ones that never ran are deleted at shutdown.
    QList<QPointer<Worker>> m_started;
};

} // namespace vestrel
