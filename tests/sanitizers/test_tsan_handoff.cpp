// Checks TsanPreload's hand-off for functors queued to another thread (the way
// runOnUi() reaches the UI thread): the hand-off itself must read as ordered, and a
// write made after posting must still read as a race. Only the relaxed atomics order
// the two threads here, and those tell TSan nothing.
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

int sharedValue = 0;

// Named for the race test's expected report.
__attribute__((noinline)) int readLateValue()
{
    return sharedValue;
}

// The worker posts a functor to this thread, which runs it after the worker has gone on.
void postFromWorker(bool writeAfterPosting)
{
    std::atomic<bool> posted{false};
    auto value = std::make_shared<int>(7);
    int seen = 0;
    std::thread worker([&] {
        QMetaObject::invokeMethod(
            qApp, [value, &seen, writeAfterPosting] { seen = *value + (writeAfterPosting ? readLateValue() : 0); },
            Qt::QueuedConnection);
        if (writeAfterPosting)
            sharedValue = 1;
        posted.store(true, std::memory_order_relaxed);
    });
    while (!posted.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    QCoreApplication::sendPostedEvents();
    worker.join();
    QVERIFY(seen >= 7);
}

} // namespace

class TestTsanHandoff : public QObject
{
    Q_OBJECT
private slots:
    void queuedFunctorIsHandedOver() { postFromWorker(false); }
    void writeAfterPostingIsStillARace() { postFromWorker(true); }
};

QTEST_GUILESS_MAIN(TestTsanHandoff)
#include "test_tsan_handoff.moc"
