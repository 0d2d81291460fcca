#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quarnel {

class TaskGroup;

// The engine's threads: one queue of tasks and one budget of threads running them at a time
// (by default one per logical processor the process may run on, at least two). Threads are started
// when work comes and no idle or starting thread is there to take it; a thread that has had nothing
// to do for `idleLimit` ends.
//
// Tasks belong to a TaskGroup, whose owner waits for them. A task submitted from inside a task
// (a nested one: the block decoders of a batch entry) is queued before the tasks submitted from
// outside, so the work already begun ends first. A thread waiting for its group runs the group's
// queued tasks itself. A task that has to wait for queued work other than its group's (a block
// decoder's feeder waiting for its workers) marks the wait with a Blocking; the pool then lets
// another thread run in its place, so no queued task waits for a thread that is asleep and the
// budget of busy threads is kept. The threads alive are therefore at most the budget plus the
// tasks asleep in a Blocking or in a wait for their group at that moment; without such waits, at
// most the budget. A wait for a task that is already running needs no Blocking.
class WorkerPool {
  public:
    static constexpr std::chrono::milliseconds defaultIdleLimit{5000};

    explicit WorkerPool(unsigned budget = defaultBudget(),
                        std::chrono::milliseconds idleLimit = defaultIdleLimit);
    // Every group must have been waited for. Joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that run tasks at one time.
    unsigned budget() const { return budget_; }
    // One per logical processor the process may run on, at least two.
    static unsigned defaultBudget();
    // The logical processors the process may run on (its affinity), at least one.
    static unsigned processors();

    // The threads alive now, and the most that were alive at one time (for tests).
    std::size_t threadCount() const;
    std::size_t mostThreads() const;

    // Marks the current thread as asleep for the lifetime of the object when it is running a
    // task of a pool (any other thread: nothing happens). Hold it around a wait for something
    // that other tasks or other threads bring about.
    class Blocking {
      public:
        Blocking();
        ~Blocking();
        Blocking(const Blocking&) = delete;
        Blocking& operator=(const Blocking&) = delete;

      private:
        WorkerPool* pool_;
    };

  private:
    friend class TaskGroup;
    struct Task {
        TaskGroup* group = nullptr;
        std::function<void()> fn;
    };

    void submit(TaskGroup& group, std::function<void()> fn);
    // Removes a queued task. Under mutex_.
    Task take(std::deque<Task>::iterator at);
    // Runs a task on the calling thread; `lock` is held on entry and on return.
    void run(Task task, std::unique_lock<std::mutex>& lock);
    // Wakes or starts threads for the queued tasks the budget leaves room for. Under mutex_.
    void dispatch();
    void work();
    // The calling thread leaves the pool: its handle goes to retired_. Under mutex_.
    void retire();

    const unsigned budget_;
    const std::chrono::milliseconds idleLimit_;
    // Second in the engine's lock order (docs/engine.md, "Lock order"): after a block decoder's
    // lock, before the batch cutter's; a group's waitUntil condition is asked under it.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::size_t nestedAhead_ = 0;  // the nested tasks at the head of the queue
    unsigned active_ = 0;          // threads running a task and not marked blocking
    unsigned idle_ = 0;            // threads waiting for a ticket
    unsigned starting_ = 0;        // threads started that have not yet come to wait for one
    unsigned tickets_ = 0;         // wake-ups handed out and not yet taken
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // the threads alive
    std::vector<std::thread> retired_;  // threads that ended for want of work, to be joined
    std::size_t mostThreads_ = 0;
};

// Tasks whose owner waits for them all. Waiting runs the group's queued tasks on the waiting
// thread. The first exception a task throws is rethrown by wait(); the other tasks still run.
class TaskGroup {
  public:
    explicit TaskGroup(WorkerPool& pool) : pool_(pool) {}
    // Waits for the tasks still queued or running (an exception of theirs is dropped).
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    WorkerPool& pool() const { return pool_; }

    void run(std::function<void()> fn);
    // Until every task submitted so far has ended.
    void wait();
    // Until `done()` holds: it is asked again whenever a task of the group ends, under the pool's
    // lock (it may take locks of its own that are never held while a task is submitted).
    void waitUntil(const std::function<bool()>& done);

  private:
    friend class WorkerPool;
    void waitLocked(const std::function<bool()>& done, std::unique_lock<std::mutex>& lock);

    WorkerPool& pool_;
    std::condition_variable ended_;
    std::size_t outstanding_ = 0;  // queued or running, under the pool's lock
    std::exception_ptr error_;
};

}  // namespace quarnel
