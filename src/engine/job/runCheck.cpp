#include "engine/job/runCheck.h"

#include <exception>
#include <memory>
#include <vector>

#include "engine/job/JobPorts.h"
#include "engine/job/PlanOrder.h"
#include "engine/job/TCheckerThread.h"
#include "engine/job/keepRecord.h"
#include "engine/ports/Handoff.h"
#include "engine/ports/TextId.h"
#include "engine/zstd/ZstdChoice.h"
#include "pool/WorkerPool.h"

namespace quarnel {

std::int64_t runCheck(const StepInput& in, const FolderListing& listing, PlanList& plan,
                      int checkMode, double storedStamp, const InstallRecord* record,
                      std::unordered_set<std::string>* matched) {
    moveCriticalFirst(plan);
    in.ports.update()
        .setStatus(StatusLine::of(textChecking))
        .setTotalMax(static_cast<std::int64_t>(plan.size()))
        .setTotalPosition(0);
    in.ports.apply();

    std::vector<char> current(plan.size(), 0);
    CheckShared shared;
    shared.checkMode = checkMode;
    shared.storedStamp = storedStamp;
    shared.plan = &plan;
    shared.current = &current;
    shared.record = record;
    shared.folder = &in.folder;
    shared.listing = &listing;
    shared.handoff = in.context.handoff;
    shared.display = in.settings.display;
    shared.notices = in.ports.notices();
    shared.stop = in.context.stop;

    WorkerPool& pool = *in.context.pool;
    const unsigned count = pool.budget();
    // The workers' posting contexts live in the window thread and die there, after the workers,
    // taking any update still pending for them along.
    std::vector<std::unique_ptr<QObject>> contexts(count);
    in.context.handoff->synchronize([&] {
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
    in.context.handoff->synchronize([&] { contexts.clear(); });
    workers.clear();
    if (failed) {
        std::rethrow_exception(failed);
    }

    std::int64_t bytesToFetch = 0;
    PlanList remaining;
    remaining.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!current[i]) {
            preferZstd(plan[i]);
            bytesToFetch += plan[i].size;
            remaining.push_back(std::move(plan[i]));
        } else if (current[i] == 2 && matched) {
            matched->insert(diskPathOf(plan[i].path));
        }
    }
    plan = std::move(remaining);
    in.ports.update().clearStatus();
    in.ports.apply();
    return bytesToFetch;
}

}  // namespace quarnel
