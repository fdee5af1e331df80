#include "common/UiCall.h"

#include "common/Shutdown.h"

#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vestrel {

namespace {
struct Call
{
    std::mutex mutex;
    std::condition_variable cv;
    bool abandoned = false;
    bool running = false;
    bool done = false;
};
} // namespace

bool runOnUi(QObject *context, std::function<void()> fn)
{
    if (!context)
        return false;
    if (QThread::currentThread() == context->thread()) {
        fn();
        return true;
    }
    if (shutdownRequested())
        return false;

    auto call = std::make_shared<Call>();
    // fn refers to the caller's stack: it may only run while the caller still waits.
    QMetaObject::invokeMethod(
        context,
        [call, &fn] {
            {
                std::lock_guard lock(call->mutex);
                if (call->abandoned)
                    return;
                call->running = true;
            }
            fn();
            {
                std::lock_guard lock(call->mutex);
                call->done = true;
            }
            call->cv.notify_all();
        },
        Qt::QueuedConnection);

    QPointer<QObject> alive(context);
    std::unique_lock lock(call->mutex);
    while (!call->done) {
        call->cv.wait_for(lock, std::chrono::milliseconds(50));
        if (call->done)
            break;
        if (!call->running && (shutdownRequested() || alive.isNull())) {
            call->abandoned = true;
            return false;
        }
    }
    return true;
}

} // namespace vestrel
