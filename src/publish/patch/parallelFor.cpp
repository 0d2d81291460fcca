/*
 * Spreads numbered tasks over threads that draw their next index from one atomic counter, while
 * the caller waits and reports progress. The mutex guards the count of running workers and the
 * first exception.
 */
#include "publish/patch/parallelFor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quarnel {

void parallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task,
                 const std::function<void()>& tick) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex mutex;
    std::condition_variable finished;
    // Threads beyond the number of tasks would be idle: 8 threads for 3 tasks become 3. With no
    // tasks, one worker starts and ends at once.
    const unsigned workers =
        static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, count)));
    unsigned running = workers;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < workers; ++t) {
        pool.emplace_back([&] {
            while (!failed.load()) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count) {
                    break;
                }
                try {
                    task(i);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    // exchange() lets only the first failure store its exception; later ones are
                    // dropped.
                    if (!failed.exchange(true)) {
                        firstError = std::current_exception();
                    }
                }
            }
            std::lock_guard lock(mutex);
            --running;
            finished.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            // Unlocked during the tick, so a slow one does not hold up workers that are ending.
            lock.unlock();
            tick();
            lock.lock();
            finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0; });
        }
    }
    for (auto& thread : pool) {
        thread.join();
    }
    // After the joins, this tick sees the final counts.
    tick();
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

}  // namespace quarnel
