/*
 * Runs small workers on a WorkerLane and checks how they queue, pause, call back to the UI thread
 * and end at shutdown. The test thread plays the UI thread: whether it spins its event loop or
 * blocks decides whether a runOnUi step can run. Results come back through atomics or a locked
 * list, read once the lane is idle or the awaited value has appeared. The shutdown request and the
 * pause length outlive a single test, so they are reset between tests.
 */
#include "common/Shutdown.h"
#include "common/UiCall.h"
#include "common/Worker.h"
#include "support/LambdaWorker.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

using namespace vestrel;
using vestrel::test::LambdaWorker;

namespace {
// A worker that only takes the end-of-run pause.
class PausingWorker : public Worker
{
public:
    explicit PausingWorker(std::atomic<int> &result) : m_result(result) {}
    // 1 stands for a full pause and 0 for one cut short; the caller starts the variable at -1 to
    // tell a worker that never ran from both.
    void Execute() override { m_result = pauseAtEnd() ? 1 : 0; }

private:
    // A reference, so the atomic has to outlive the worker.
    std::atomic<int> &m_result;
};
} // namespace

class TestWorkers : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function. Without it, a requestShutdown() in one test
    // would cut short the pauses of the next.
    void init() { resetShutdownForTesting(); }

    void runOnUiRunsOnTheUiThreadAndWaits()
    {
        WorkerLane lane;
        QObject ui;
        std::atomic<bool> ranOnUi{false};
        std::atomic<bool> returned{false};
        lane.start(new LambdaWorker([&] {
            int value = 0;
            const bool ok = runOnUi(&ui, [&] {
                ranOnUi = QThread::currentThread() == ui.thread();
                value = 42;
            });
            // The call has finished when it returns: its result is visible here.
            returned = ok && value == 42;
        }));
        // The waiting macro spins the event loop, which lets the step posted to ui run; a blocking
        // wait here would hold it up.
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
        QVERIFY(ranOnUi.load());
    }

    // The end-of-run pause is one setting: 2 s unless set, and cut short when the program ends.
    void endOfRunPause()
    {
        QCOMPARE(endOfRunPauseMs(), DefaultEndOfRunPauseMs);
        QCOMPARE(DefaultEndOfRunPauseMs, 2000);
        // The guard restores the setting even when a failing check returns early from the test.
        const auto restore = qScopeGuard([] { setEndOfRunPauseMs(DefaultEndOfRunPauseMs); });

        setEndOfRunPauseMs(300);
        std::atomic<int> result{-1};
        QElapsedTimer clock;
        clock.start();
        {
            WorkerLane lane;
            lane.start(new PausingWorker(result));
            QVERIFY(lane.waitForIdle(10000));
        }
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(result.load(), 1);

        setEndOfRunPauseMs(DefaultEndOfRunPauseMs);
        WorkerLane lane;
        lane.start(new PausingWorker(result));
        QThread::msleep(100);
        requestShutdown();
        // About 1900 ms of the 2000 ms pause are left after the 100 ms sleep, so being idle within
        // 1500 ms proves that the pause was cut short.
        QVERIFY(lane.waitForIdle(1500));
        QCOMPARE(result.load(), 0);
    }

    void runOnUiGivesUpAtShutdown()
    {
        // The UI thread is busy (it never spins its loop here); shutdown must release the worker.
        WorkerLane lane;
        QObject ui;
        std::atomic<int> result{-1};
        std::atomic<bool> ran{false};
        lane.start(new LambdaWorker([&] { result = runOnUi(&ui, [&] { ran = true; }) ? 1 : 0; }));
        QThread::msleep(200);
        requestShutdown();
        QVERIFY(lane.waitForIdle(5000));
        QCOMPARE(result.load(), 0);
        // The abandoned step never runs later, when the worker's stack is gone.
        QCoreApplication::processEvents();
        QVERIFY(!ran.load());
    }

    void laneQueuesASecondWorkerBehindTheRunningOne()
    {
        WorkerLane lane;
        QMutex orderMutex;
        QStringList order;
        std::atomic<int> running{0};
        std::atomic<int> maxRunning{0};
        auto body = [&](const QString &name) {
            // The name is copied because this inner lambda outlives the call to body that made it.
            return [&, name] {
                const int now = ++running;
                maxRunning = std::max(maxRunning.load(), now);
                {
                    QMutexLocker lock(&orderMutex);
                    order << name + QStringLiteral("-start");
                }
                // Long enough for the second worker to overlap if the lane let it start, which
                // would raise maxRunning to 2.
                QThread::msleep(150);
                {
                    QMutexLocker lock(&orderMutex);
                    order << name + QStringLiteral("-end");
                }
                --running;
            };
        };
        QPointer<Worker> first = new LambdaWorker(body(QStringLiteral("a")));
        lane.start(first);
        lane.start(new LambdaWorker(body(QStringLiteral("b"))));
        QVERIFY(lane.waitForIdle(10000));
        QCOMPARE(maxRunning.load(), 1);
        QCOMPARE(order, QStringList({QStringLiteral("a-start"), QStringLiteral("a-end"), QStringLiteral("b-start"),
                                     QStringLiteral("b-end")}));
        // A worker releases itself when its run ends.
        QTRY_VERIFY(first.isNull());
    }

    void shutdownFreesQueuedWorkers()
    {
        std::atomic<bool> release{false};
        std::atomic<bool> secondRan{false};
        WorkerLane lane;
        lane.start(new LambdaWorker([&] {
            while (!release)
                QThread::msleep(5);
        }));
        QPointer<Worker> queued = new LambdaWorker([&] { secondRan = true; });
        lane.start(queued);
        // Another thread has to release the first worker, since this one is blocked in shutdown()
        // meanwhile.
        std::thread releaser([&] {
            QThread::msleep(200);
            release = true;
        });
        const bool done = lane.shutdown(10000);
        // Joined before any check: a failing QVERIFY returns at once, and destroying a joinable
        // std::thread ends the program.
        releaser.join();
        QVERIFY(done);
        // The queued worker never ran and is gone at once, not left for the pool to forget.
        QVERIFY(queued.isNull());
        QVERIFY(!secondRan.load());
    }

    void sleepEndsEarlyAtShutdown()
    {
        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> finishedEarly{false};
        WorkerLane lane;
        lane.start(new LambdaWorker([&] { finishedEarly = !sleepUnlessShutdown(60000); }));
        QThread::msleep(100);
        requestShutdown();
        QVERIFY(lane.waitForIdle(10000));
        QVERIFY(finishedEarly.load());
        QVERIFY(clock.elapsed() < 30000);
    }
};

QTEST_GUILESS_MAIN(TestWorkers)
#include "test_workers.moc"
