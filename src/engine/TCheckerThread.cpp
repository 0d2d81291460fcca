#include "TCheckerThread.h"

#include "Display.h"
#include "GameDirectory.h"
#include "Handoff.h"
#include "digestFile.h"

namespace quarnel {

TCheckerThread::TCheckerThread(CheckShared& shared, QObject* context)
    : shared_(shared), context_(context), thread_([this] { execute(); }) {}

TCheckerThread::~TCheckerThread() {
    wait();
}

void TCheckerThread::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TCheckerThread::applyCheckProgress() const {
    if (shared_.display) {
        shared_.display->setTotalPosition(static_cast<std::int64_t>(position_.load()));
    }
}

void TCheckerThread::execute() {
    PlanList& plan = *shared_.plan;
    for (;;) {
        std::size_t index = 0;
        {
            std::lock_guard guard(shared_.lock);
            index = shared_.nextIndex;
            position_.store(index);
            if (index < plan.size()) {
                ++shared_.nextIndex;
            }
            if (!postPending_.exchange(true)) {
                shared_.handoff->post(context_, [this] {
                    postPending_.store(false);
                    applyCheckProgress();
                });
            }
        }
        if (index >= plan.size()) {
            return;  // the end of the list: every worker that reaches it ends
        }
        const File& entry = plan[index];
        const std::string rel = entry.diskPath().toUtf8().toStdString();
        if (!shared_.folder->exists(rel)) {
            continue;  // missing: to be fetched
        }
        bool current = false;
        if (entry.once) {
            current = true;
        } else if (entry.critical || shared_.checkMode == 0) {
            shared_.handoff->synchronize([this] { applyCheckProgress(); });
            Md5Digest digest{};
            current = digestFile(*shared_.folder, rel, entry.path, digest, shared_.show) &&
                      digest == entry.hash;
        } else if (shared_.checkMode == 1 && entry.timestampValue() <= shared_.storedStamp) {
            current = true;
        }
        if (current) {
            (*shared_.current)[index] = 1;
        }
    }
}

}  // namespace quarnel
