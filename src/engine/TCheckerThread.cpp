/*
 * Decides for each plan entry whether the file on disk is current, and marks those that are in a
 * shared array. Workers sharing one CheckShared claim entries by advancing a common index under
 * its lock, then test the file outside the lock. Progress goes to the display through the handoff.
 */
#include "TCheckerThread.h"

#include "Display.h"
#include "FolderListing.h"
#include "GameDirectory.h"
#include "Handoff.h"
#include "digestFile.h"

namespace quarnel {

namespace {

constexpr std::chrono::milliseconds postInterval{15};

bool fileExists(const CheckShared& shared, const std::string& rel) {
    if (shared.listing) {
        const auto [folder, name] = GameDirectory::splitPath(rel);
        switch (shared.listing->find(folder, name)) {
            case FolderListing::Presence::Absent:
                return false;
            case FolderListing::Presence::Present:
                return true;
            case FolderListing::Presence::Unknown:
                break;
        }
    }
    return shared.folder->exists(rel);
}

}  // namespace

// The thread starts here and may enter execute() before the constructor returns, so the members it
// uses must be initialised before thread_.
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
            const auto now = std::chrono::steady_clock::now();
            // One progress call is outstanding at a time. The end of the list ignores the
            // interval, so the final position is shown too.
            if ((index >= plan.size() || now - lastPost_ >= postInterval) &&
                !postPending_.exchange(true)) {
                lastPost_ = now;
                shared_.handoff->post(context_, [this] {
                    // The flag is cleared before the position is read: a position stored after
                    // that read can then post a call of its own.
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
        if (!fileExists(shared_, rel)) {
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
