#include "pool/WorkerPool.h"

#include <sched.h>
#include <algorithm>
#include <system_error>
#include <utility>

namespace quarnel {

namespace {

// The pool whose task the thread is running, and whether the thread counts as busy in it.
thread_local WorkerPool* currentPool = nullptr;
thread_local bool countedBusy = false;

}  // namespace

unsigned WorkerPool::processors() {
    // The processors this process may run on (taskset, a container's cpuset), which may be
    // fewer than the machine has: more threads than that only take turns.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned WorkerPool::defaultBudget() {
    return std::max(2u, processors());
}

WorkerPool::WorkerPool(unsigned budget, std::chrono::milliseconds idleLimit)
    : budget_(std::max(1u, budget)), idleLimit_(idleLimit) {}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> threads;
    std::vector<std::thread> retired;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads = std::move(threads_);
        retired = std::move(retired_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::thread& thread : retired) {
        thread.join();
    }
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t WorkerPool::mostThreads() const {
    std::lock_guard lock(mutex_);
    return mostThreads_;
}

void WorkerPool::submit(TaskGroup& group, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    ++group.outstanding_;
    Task task{&group, std::move(fn)};
    if (currentPool == this) {
        // Nested: the work begun ends first, its tasks in the order given.
        queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(nestedAhead_), std::move(task));
        ++nestedAhead_;
    } else {
        queue_.push_back(std::move(task));
    }
    dispatch();
}

void WorkerPool::dispatch() {
    if (stopping_) {
        return;
    }
    const std::size_t room = active_ < budget_ ? budget_ - active_ : 0;
    const std::size_t wanted = std::min(queue_.size(), room);
    while (tickets_ < wanted) {
        ++tickets_;
        // A thread still starting takes a ticket as soon as it comes to wait: it counts as idle.
        if (tickets_ <= idle_ + starting_) {
            wake_.notify_one();
            continue;
        }
        // Retired threads have left work() already (under this lock): joining them is quick.
        for (std::thread& thread : retired_) {
            thread.join();
        }
        retired_.clear();
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            --tickets_;  // no thread to be had: the running ones and the waiters take the task
            return;
        }
        ++starting_;
        mostThreads_ = std::max(mostThreads_, threads_.size());
    }
}

void WorkerPool::retire() {
    const auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::thread& t) {
        return t.get_id() == std::this_thread::get_id();
    });
    retired_.push_back(std::move(*self));
    threads_.erase(self);
}

WorkerPool::Task WorkerPool::take(std::deque<Task>::iterator at) {
    if (at - queue_.begin() < static_cast<std::ptrdiff_t>(nestedAhead_)) {
        --nestedAhead_;
    }
    Task task = std::move(*at);
    queue_.erase(at);
    return task;
}

void WorkerPool::run(Task task, std::unique_lock<std::mutex>& lock) {
    ++active_;
    WorkerPool* const outerPool = std::exchange(currentPool, this);
    const bool outerCounted = std::exchange(countedBusy, true);
    lock.unlock();
    std::exception_ptr error;
    try {
        task.fn();
    } catch (...) {
        error = std::current_exception();
    }
    task.fn = nullptr;  // what the task holds goes before its group hears that it ended
    lock.lock();
    currentPool = outerPool;
    countedBusy = outerCounted;
    --active_;
    TaskGroup& group = *task.group;
    if (error && !group.error_) {
        group.error_ = error;
    }
    --group.outstanding_;
    group.ended_.notify_all();  // the group may be gone once the lock is released
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
        ++idle_;
        const bool woken =
            wake_.wait_for(lock, idleLimit_, [&] { return stopping_ || tickets_ > 0; });
        --idle_;
        if (!woken && !stopping_) {
            retire();  // nothing to do for a while: the thread ends
            return;
        }
        if (tickets_ == 0) {
            return;
        }
        --tickets_;
        while (!queue_.empty() && active_ < budget_) {
            Task task = take(queue_.begin());
            run(std::move(task), lock);
        }
    }
}

WorkerPool::Blocking::Blocking() : pool_(countedBusy ? currentPool : nullptr) {
    if (pool_) {
        std::lock_guard lock(pool_->mutex_);
        --pool_->active_;
        countedBusy = false;
        pool_->dispatch();
    }
}

WorkerPool::Blocking::~Blocking() {
    if (pool_) {
        std::lock_guard lock(pool_->mutex_);
        ++pool_->active_;
        countedBusy = true;
    }
}

TaskGroup::~TaskGroup() {
    std::unique_lock lock(pool_.mutex_);
    waitLocked([this] { return outstanding_ == 0; }, lock);
}

void TaskGroup::run(std::function<void()> fn) {
    pool_.submit(*this, std::move(fn));
}

void TaskGroup::wait() {
    std::exception_ptr error;
    {
        std::unique_lock lock(pool_.mutex_);
        waitLocked([this] { return outstanding_ == 0; }, lock);
        error = std::exchange(error_, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void TaskGroup::waitUntil(const std::function<bool()>& done) {
    std::unique_lock lock(pool_.mutex_);
    waitLocked(done, lock);
}

void TaskGroup::waitLocked(const std::function<bool()>& done, std::unique_lock<std::mutex>& lock) {
    // A task that waits for its group sleeps or runs the group's tasks: either way another
    // thread may take its place in the budget meanwhile.
    const bool counted = countedBusy && currentPool == &pool_;
    if (counted) {
        --pool_.active_;
        countedBusy = false;
        pool_.dispatch();
    }
    while (!done()) {
        auto mine = pool_.queue_.end();
        if (pool_.active_ < pool_.budget_) {
            mine =
                std::find_if(pool_.queue_.begin(), pool_.queue_.end(),
                             [this](const WorkerPool::Task& task) { return task.group == this; });
        }
        if (mine == pool_.queue_.end()) {
            pool_.dispatch();  // tasks of other groups, while this thread sleeps
            ended_.wait(lock);
            continue;
        }
        pool_.run(pool_.take(mine), lock);
    }
    pool_.dispatch();  // what this thread leaves queued
    if (counted) {
        ++pool_.active_;
        countedBusy = true;
    }
}

}  // namespace quarnel
