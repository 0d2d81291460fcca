#pragma once

#include <cstddef>
#include <functional>

namespace quarnel {

// Runs task(0) … task(count - 1) on `threads` threads (tasks are taken in order) while the calling
// thread calls `tick` about five times a second and once at the end. After the first task that
// throws, no new task starts; that exception is thrown once every thread has ended.
void parallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task,
                 const std::function<void()>& tick);

}  // namespace quarnel
