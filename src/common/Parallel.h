#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vestrel {

// Calls work(i) for every i below count, on up to threads threads at once,
// and returns when every call has returned. Each i is taken once, in order;
// a work that returns false ends the run: no further i is started.
template <typename Work> void forEachOnThreads(qsizetype count, int threads, const Work &work)
{
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stopped{false};
    const auto run = [&] {
        for (qsizetype i = next++; i < count && !stopped; i = next++) {
            if (!work(i))
                stopped = true;
        }
    };
    const qsizetype helpers = std::min<qsizetype>(std::max(threads, 1), count) - 1;
    std::vector<std::thread> pool;
    pool.reserve(size_t(std::max<qsizetype>(helpers, 0)));
    for (qsizetype n = 0; n < helpers; ++n)
        pool.emplace_back(run);
    run(); // the calling thread works too
    for (std::thread &t : pool)
        t.join();
}

} // namespace vestrel
