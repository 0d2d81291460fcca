// The worker pool: budget, threads that start and retire, nested tasks, waits that help and
// waits that block.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pool/WorkerPool.h"

using namespace quarnel;

namespace {

// Counts the tasks running at once.
struct Concurrency {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void enter() {
        const int n = ++now;
        int seen = most.load();
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
    }
    void leave() { --now; }
};

}  // namespace

TEST(WorkerPool, NeverRunsMoreTasksThanTheBudget) {
    for (const unsigned budget : {1u, 2u, 3u}) {
        WorkerPool pool(budget);
        Concurrency c;
        TaskGroup group(pool);
        for (int i = 0; i < 24; ++i) {
            group.run([&] {
                c.enter();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                c.leave();
            });
        }
        group.wait();
        EXPECT_LE(c.most.load(), static_cast<int>(budget)) << budget;  // the waiter included
        EXPECT_LE(pool.mostThreads(), budget) << budget;
    }
}

TEST(WorkerPool, ThreadsStillStartingCountAgainstTheBudget) {
    // Short rounds submit faster than new threads come to wait: a pool that counted only the
    // threads already waiting started one thread for each wake-up it handed out (a budget of 4
    // once had 9 threads).
    for (const unsigned budget : {2u, 4u}) {
        WorkerPool pool(budget);
        for (int round = 0; round < 3000; ++round) {
            TaskGroup group(pool);
            for (int i = 0; i < 24; ++i) {
                group.run([] {});
            }
            group.wait();
        }
        EXPECT_LE(pool.mostThreads(), budget) << budget;
    }
}

TEST(WorkerPool, TheThreadsAreAtMostTheBudgetPlusTheTasksAsleep) {
    // Five tasks wait (marked Blocking) for a gate the test opens only once all five sleep; each
    // lends its place, so the tasks queued behind them still run, on at most the budget's
    // threads besides the sleepers'.
    constexpr int sleepers = 5;
    for (const unsigned budget : {1u, 2u, 4u}) {
        WorkerPool pool(budget);
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        int asleep = 0;
        std::atomic<int> ran{0};
        TaskGroup group(pool);
        for (int i = 0; i < sleepers; ++i) {
            group.run([&] {
                std::unique_lock guard(lock);
                const WorkerPool::Blocking borrowed;
                ++asleep;
                changed.notify_all();
                changed.wait(guard, [&] { return open; });
            });
        }
        for (int i = 0; i < 40; ++i) {
            group.run([&] { ++ran; });
        }
        {
            std::unique_lock guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] {
                return asleep == sleepers;
            })) << budget;
            open = true;
            changed.notify_all();
        }
        group.wait();
        EXPECT_EQ(ran.load(), 40);
        EXPECT_LE(pool.mostThreads(), budget + sleepers) << budget;
    }
}

TEST(WorkerPool, IdleThreadsEndAndWorkStartsThemAgain) {
    WorkerPool pool(3, std::chrono::milliseconds(20));
    const auto runSome = [&pool] {
        std::atomic<int> ran{0};
        TaskGroup group(pool);
        for (int i = 0; i < 12; ++i) {
            group.run([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ran;
            });
        }
        group.wait();
        return ran.load();
    };
    const auto waitForNoThreads = [&pool] {
        for (int i = 0; i < 1000 && pool.threadCount() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pool.threadCount();
    };
    EXPECT_EQ(runSome(), 12);
    EXPECT_GT(pool.mostThreads(), 0u);
    EXPECT_EQ(waitForNoThreads(), 0u);
    EXPECT_EQ(runSome(), 12);  // the retired threads are joined, new ones take the work
    EXPECT_EQ(waitForNoThreads(), 0u);
    EXPECT_LE(pool.mostThreads(), 3u);
}

TEST(WorkerPool, NestedGroupsFinishOnABudgetOfOne) {
    // A task waiting for tasks of its own runs them itself: with one thread nothing else could.
    WorkerPool pool(1);
    std::atomic<int> leaves{0};
    TaskGroup outer(pool);
    for (int i = 0; i < 4; ++i) {
        outer.run([&] {
            TaskGroup inner(pool);
            for (int k = 0; k < 4; ++k) {
                inner.run([&] {
                    TaskGroup innermost(pool);
                    innermost.run([&] { ++leaves; });
                    innermost.wait();
                });
            }
            inner.wait();
        });
    }
    outer.wait();
    EXPECT_EQ(leaves.load(), 16);
}

TEST(WorkerPool, ABlockedTaskLetsAnotherRun) {
    // The block decoders' case: a task waits for something only a later task brings about. On a
    // budget of one the later task can run only because the wait is marked as blocking.
    WorkerPool pool(1);
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false;
    TaskGroup group(pool);
    group.run([&] {
        TaskGroup nested(pool);
        nested.run([&] {
            std::lock_guard guard(lock);
            ready = true;
            changed.notify_all();
        });
        {
            std::unique_lock guard(lock);
            const WorkerPool::Blocking asleep;
            changed.wait(guard, [&] { return ready; });
        }
        nested.wait();
    });
    group.wait();
    EXPECT_TRUE(ready);
}

TEST(WorkerPool, NestedTasksGoBeforeQueuedOnes) {
    // Tasks submitted from a task run before the tasks queued from outside, in their own order,
    // even when the task that submitted them does not wait for them.
    WorkerPool pool(1);
    std::mutex lock;
    std::vector<std::string> order;
    const auto note = [&](const std::string& what) {
        std::lock_guard guard(lock);
        order.push_back(what);
    };
    std::mutex gate;
    std::unique_lock closed(gate);  // holds the only thread until every outer task is queued
    TaskGroup inner(pool);
    TaskGroup outer(pool);
    std::atomic<bool> started{false};
    outer.run([&] {
        started = true;
        { const std::lock_guard wait(gate); }
        note("a");
        inner.run([&] { note("a1"); });
        inner.run([&] { note("a2"); });
    });
    while (!started) {
        std::this_thread::yield();
    }
    outer.run([&] { note("b"); });
    outer.run([&] { note("c"); });
    closed.unlock();
    inner.wait();
    outer.wait();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "a2", "b", "c"}));
}

TEST(WorkerPool, WaitRethrowsTheFirstFailureAfterEveryTaskRan) {
    WorkerPool pool(2);
    std::atomic<int> ran{0};
    TaskGroup group(pool);
    for (int i = 0; i < 6; ++i) {
        group.run([&, i] {
            ++ran;
            if (i % 2 == 1) {
                throw std::runtime_error("task failed");
            }
        });
    }
    EXPECT_THROW(group.wait(), std::runtime_error);
    EXPECT_EQ(ran.load(), 6);
    group.run([&] { ++ran; });
    EXPECT_NO_THROW(group.wait());  // the failure was reported once
    EXPECT_EQ(ran.load(), 7);
}

TEST(WorkerPool, WaitUntilHelpsUntilTheConditionHolds) {
    // The batch entries' case: the submitting thread waits for room, not for every task.
    WorkerPool pool(1);
    std::atomic<int> done{0};
    TaskGroup group(pool);
    for (int i = 0; i < 10; ++i) {
        group.run([&] { ++done; });
    }
    group.waitUntil([&] { return done.load() >= 5; });
    EXPECT_GE(done.load(), 5);
    group.wait();
    EXPECT_EQ(done.load(), 10);
}
