/*
 * Runs one update job on its own thread while the window thread keeps serving the job's hand-offs.
 * The constructor either builds the job or refuses the address, and start() launches only a built
 * one. Results are read straight from the job without a lock, so wait() must come first.
 */
#include "engine/job/TDownloaderThread.h"

#include "common/ProcessControl.h"
#include "engine/job/UpdateJob.h"
#include "engine/ports/Handoff.h"
#include "engine/transfer/Transfer.h"

namespace quarnel {

namespace {

const QString addressMessage =
    QStringLiteral("Address is not ending with \"/\"! (Did you use Skelder?)");

}  // namespace

TDownloaderThread::TDownloaderThread(DownloadSettings settings, double* storedStamp,
                                     Taskbar* const* taskbarSlot, EngineContext context)
    : context_(std::move(context)) {
    if (!settings.address.endsWith(QLatin1Char('/'))) {
        MessageBoxes* boxes = context_.messages;
        context_.handoff->synchronize([&] {
            if (boxes) {
                boxes->show(addressMessage, QStringLiteral("Error"), MessageIcon::Error);
            }
        });
        finished_ = true;
        context_.process->exitProcess(1);
        return;
    }
    library_ = std::make_unique<TransferLibrary>();
    // The job keeps a reference to the context, so it gets the member, not the moved-from
    // parameter.
    job_ = std::make_unique<UpdateJob>(std::move(settings), storedStamp, taskbarSlot, context_);
    valid_ = true;
}

TDownloaderThread::~TDownloaderThread() {
    if (thread_.joinable()) {
        wait();
    }
    // The job can still hold a curl handle, so it goes before library_.
    job_.reset();
}

bool TDownloaderThread::start() {
    // After wait() the thread is no longer joinable; finished_ still blocks a second run.
    if (!valid_ || thread_.joinable() || finished_) {
        return false;
    }
    thread_ = std::thread([this] {
        job_->execute();
        // Set before the wake, so that the woken waiter finds its condition true.
        finished_ = true;
        context_.handoff->wake();
    });
    return true;
}

void TDownloaderThread::wait() {
    if (thread_.joinable()) {
        // Joining at once would deadlock with a job blocked in synchronize().
        context_.handoff->waitFor([this] { return finished_.load(); });
        thread_.join();
    }
}

JobOutcome TDownloaderThread::outcome() const {
    return job_ ? job_->outcome : JobOutcome::BadAddress;
}

int TDownloaderThread::hashMismatches() const {
    return job_ ? job_->transfer.receiver.hashMismatches() : 0;
}

std::optional<Failure> TDownloaderThread::failure() const {
    return job_ ? job_->failure : std::nullopt;
}

JobSummary TDownloaderThread::summary() const {
    return job_ ? job_->summary : JobSummary{};
}

QString TDownloaderThread::failureDetail() const {
    const std::optional<Failure> failed = failure();
    return failed ? describeFailure(*failed) : QString();
}

}  // namespace quarnel
