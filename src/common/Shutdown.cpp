#include "common/Shutdown.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vestrel {

namespace {
std::atomic<bool> stopping{false};
std::mutex sleepMutex;
std::condition_variable sleepWake;
} // namespace

void requestShutdown()
{
    {
        std::lock_guard lock(sleepMutex);
        stopping = true;
    }
    sleepWake.notify_all();
}

bool shutdownRequested()
{
    return stopping.load();
}

void resetShutdownForTesting()
{
    std::lock_guard lock(sleepMutex);
    stopping = false;
}

bool sleepUnlessShutdown(int ms)
{
    std::unique_lock lock(sleepMutex);
    return !sleepWake.wait_for(lock, std::chrono::milliseconds(ms), [] { return stopping.load(); });
}

} // namespace vestrel
