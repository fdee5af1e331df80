#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QThreadPool>

#include "common/Shutdown.h"
#include "common/UiCall.h"

#include <functional>

namespace vestrel {

// How long a worker's last status text stays before it closes its run. One
// setting for every worker; tests set it near zero.
int endOfRunPauseMs();
void setEndOfRunPauseMs(int ms);
inline constexpr int DefaultEndOfRunPauseMs = 2000;

// Base of every worker. A worker is created not yet running, releases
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
    // The status a run ends with, before the pause.
    static QString doneText();

signals:
    void finished();

private:
    void run() final;
};

// Base of the workers that show their run in a view. Every call into the view
// runs on the UI thread (the thread of the context object) while the worker
// waits; each returns false when the run must end (the program is closing).
template <typename View> class ViewWorker : public Worker
{
protected:
    ViewWorker(QObject *context, View *view) : m_context(context), m_view(view) {}

    bool onUi(const std::function<void()> &fn) { return runOnUi(m_context, fn); }

    // A run that cannot go on: the status line says why, then a message does.
    bool failWith(const QString &text)
    {
        if (!onUi([&] { m_view->setStatus(text); }))
            return false;
        return onUi([&] { m_view->msg(text); });
    }

    // The ending of a run: the done status (with the last changes to the view
    // made in the same call), the pause, then the status becomes blank. Each
    // worker keeps its own blank text.
    bool endRun(const QString &blank, const std::function<void()> &lastChanges = {})
    {
        if (!onUi([&] {
                if (lastChanges)
                    lastChanges();
                m_view->setStatus(doneText());
            }))
            return false;
        if (!pauseAtEnd())
            return false;
        return onUi([&] { m_view->setStatus(blank); });
    }

    // The ending followed by the run's summary in a message.
    bool endRunWithSummary(const QString &summary, const QString &blank, const std::function<void()> &lastChanges = {})
    {
        if (!endRun(blank, lastChanges))
            return false;
        return onUi([&] { m_view->msg(summary); });
    }

    // The ending of a run whose summary need not wait for the pause: the done
    // status and the summary at once (posted, so the worker does not wait for
    // it to be read), then the pause, then the blank status.
    bool endRunSummaryFirst(const QString &summary, const QString &blank, const std::function<void()> &lastChanges = {})
    {
        if (!onUi([&] {
                if (lastChanges)
                    lastChanges();
                m_view->setStatus(doneText());
                // No message once the program is ending.
                QMetaObject::invokeMethod(
                    m_context,
                    [view = m_view, summary] {
                        if (!shutdownRequested())
                            view->msg(summary);
                    },
                    Qt::QueuedConnection);
            }))
            return false;
        if (!pauseAtEnd())
            return false;
        return onUi([&] { m_view->setStatus(blank); });
    }

    QPointer<QObject> m_context;
    View *m_view;
};

// A worker whose run is one step on the UI thread (the thread of context): a
// change of the controls that must wait for the workers queued before it on
// its lane. Nothing runs once context is gone or the program is ending.
class UiStepWorker : public Worker
{
    Q_OBJECT
public:
    UiStepWorker(QObject *context, std::function<void()> step);
    void Execute() override;

private:
    QPointer<QObject> m_context;
    std::function<void()> m_step;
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
