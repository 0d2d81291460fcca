/*
 * Runs one update job on a thread of its own while the window thread waits for it and serves its
 * hand-offs. The constructor builds either the job or a refusal, start() launches the one or shows
 * the other, and the result getters read whichever exists.
 */
#include "engine/job/TDownloaderThread.h"

#include "common/ProcessControl.h"
#include "engine/failure/failureBoxes.h"
#include "engine/job/UpdateJob.h"
#include "engine/ports/Handoff.h"
#include "engine/transfer/Transfer.h"

namespace quarnel {

TDownloaderThread::TDownloaderThread(DownloadSettings settings, double* storedStamp,
                                     Taskbar* const* taskbarSlot, EngineContext context)
    : context_(std::move(context)), texts_(settings.texts) {
    // The job appends files.xml directly to the address: "host/game" would give
    // "host/gamefiles.xml". Returning here leaves job_ null, which the getters take as a refusal.
    if (!settings.address.endsWith(QLatin1Char('/'))) {
        refused_ = Failure{FailureKind::BadAddress};
        refused_->address = settings.address;
        return;
    }
    library_ = std::make_unique<TransferLibrary>();
    job_ = std::make_unique<UpdateJob>(std::move(settings), storedStamp, taskbarSlot, context_);
}

TDownloaderThread::~TDownloaderThread() {
    if (thread_.joinable()) {
        wait();
    }
    job_.reset();
}

bool TDownloaderThread::start() {
    if (refused_) {
        if (!finished_.exchange(true)) {
            MessageBoxes* boxes = context_.messages;
            context_.handoff->synchronize([&] {
                if (boxes) {
                    showFailure(*refused_, *boxes, texts_, context_.title);
                }
            });
            context_.process->exitProcess(1);
        }
        return false;
    }
    // finished_ stays set after the join, so an ended job cannot be started again.
    if (thread_.joinable() || finished_) {
        return false;
    }
    thread_ = std::thread([this] {
        job_->execute();
        // Set before the wake, so that a woken waiter finds its condition true.
        finished_ = true;
        context_.handoff->wake();
    });
    return true;
}

void TDownloaderThread::wait() {
    if (thread_.joinable()) {
        // A bare join would deadlock: the job blocks in synchronize() until this thread runs its
        // hand-off.
        context_.handoff->waitFor([this] { return finished_.load(); });
        thread_.join();
    }
}

JobOutcome TDownloaderThread::outcome() const {
    return job_ ? job_->outcome : JobOutcome::BadAddress;
}

int TDownloaderThread::hashMismatches() const {
    return job_ ? job_->remainingMismatches : 0;
}

std::optional<Failure> TDownloaderThread::failure() const {
    return job_ ? job_->failure : refused_;
}

JobSummary TDownloaderThread::summary() const {
    return job_ ? job_->summary : JobSummary{};
}

QString TDownloaderThread::failureDetail() const {
    const std::optional<Failure> failed = failure();
    return failed ? describeFailure(*failed) : QString();
}

}  // namespace quarnel
