#include "engine/job/runCheck.h"

#include <exception>
#include <memory>
#include <vector>

#include "engine/job/PlanOrder.h"
#include "engine/job/TCheckerThread.h"
#include "engine/job/UpdateJob.h"
#include "engine/pool/WorkerPool.h"
#include "engine/ports/Handoff.h"

namespace quarnel {

void runCheck(UpdateJob& job, PlanList& plan, int checkMode, double storedStamp) {
    moveCriticalFirst(plan);
    job.update.setStatus(textChecking, job.text(textChecking))
        .setTotalMax(static_cast<std::int64_t>(plan.size()))
        .setTotalPosition(0);
    job.apply();

    std::vector<char> current(plan.size(), 0);
    CheckShared shared;
    shared.checkMode = checkMode;
    shared.storedStamp = storedStamp;
    shared.plan = &plan;
    shared.current = &current;
    shared.folder = &job.folder;
    shared.listing = &job.folderListing;
    shared.handoff = job.context.handoff;
    shared.display = job.settings.display;
    shared.notices = job.notices();

    WorkerPool& pool = *job.context.pool;
    const unsigned count = pool.budget();
    // The workers' posting contexts live in the window thread and die there, after the workers,
    // taking any update still pending for them along.
    std::vector<std::unique_ptr<QObject>> contexts(count);
    job.context.handoff->synchronize([&] {
        for (auto& context : contexts) {
            context = std::make_unique<QObject>();
        }
    });
    std::vector<std::unique_ptr<TCheckerThread>> workers;
    for (unsigned i = 0; i < count; ++i) {
        workers.push_back(std::make_unique<TCheckerThread>(shared, contexts[i].get()));
    }
    std::exception_ptr failed;
    {
        TaskGroup tasks(pool);
        for (auto& worker : workers) {
            tasks.run([&worker = *worker] { worker.run(); });
        }
        try {
            tasks.wait();  // the job's thread checks too while tasks are queued
        } catch (...) {
            failed = std::current_exception();
        }
    }
    // Progress the workers posted may still wait in the window thread's queue; it runs (or is
    // dropped with its context) before the worker objects it refers to are freed.
    job.context.handoff->synchronize([&] { contexts.clear(); });
    workers.clear();
    if (failed) {
        std::rethrow_exception(failed);
    }

    job.bytesToFetch = 0;
    PlanList remaining;
    remaining.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!current[i]) {
            job.bytesToFetch += plan[i].size;
            remaining.push_back(std::move(plan[i]));
        }
    }
    plan = std::move(remaining);
    job.folderListing = FolderListing();  // what the fetch changes is not followed
    job.update.clearStatus();
    job.apply();
}

}  // namespace quarnel
