#include "engine/transfer/FileReceiver.h"

#include <bzlib.h>
#include <exception>
#include <new>

namespace quarnel {

FileReceiver::FileReceiver(const GameDirectory& folder, Hooks hooks)
    : state_(folder, std::move(hooks)),
      sequential_(state_),
      batch_(state_, sequential_),
      blocks_(state_, sequential_) {
    state_.active = &sequential_;
}

FileReceiver::~FileReceiver() {
    blocks_.abandon();
    batch_.abandon();
    sequential_.abandon();
}

void FileReceiver::begin(PlanList* plan, std::size_t first, std::size_t end, const QString& newName,
                         bool parallel) {
    // Cutting needs every entry's size; a single entry gains nothing from the workers, which are
    // tasks of the pool.
    parallel = parallel && state_.hooks.pool && newName.isEmpty();
    const bool cut = parallel && end - first > 1 && BatchReceiver::canCut(*plan, first, end);
    // Entries of the answer before, still being decoded, end first unless this batch goes on
    // where they end. When one of them stopped, this range begins there and its request ends at
    // once, asking for the rest from there (or failing as that entry failed).
    carriedStop_.reset();
    if (!cut || !batch_.carriesUpTo(first)) {
        carriedStop_ = batch_.finishCarried();
        if (carriedStop_) {
            first = carriedStop_->at;
        }
    }
    blocks_.abandon();
    batch_.abandon();
    sequential_.abandon();
    ReceiveState& s = state_;
    s.plan = plan;
    s.current = first;
    s.end = end;
    s.newName = newName;
    s.notBzip2 = false;
    s.unexpectedData = false;
    s.overLength = false;
    s.startOver = false;
    s.lastDecoderResult = BZ_OK;
    s.pendingText.clear();
    s.stopped.reset();
    blocks_.begin();
    batch_.clear();
    if (carriedStop_) {
        s.active = &sequential_;  // receive() takes nothing
    } else if (cut) {
        s.active = &batch_;
        batch_.begin();
    } else if (decodesInBlocks((*plan)[first], parallel) && end - first == 1) {
        s.active = &blocks_;
    } else {
        s.active = &sequential_;
    }
}

std::size_t FileReceiver::receive(const char* data, std::size_t n) noexcept {
    if (carriedStop_) {
        return 0;  // the answer is not for the entry this range begins with
    }
    try {
        return state_.active->receive(data, n);
    } catch (...) {
        stopFor(std::current_exception());
    }
    return 0;
}

void FileReceiver::stopFor(std::exception_ptr caught) noexcept {
    Failure failure{FailureKind::Unexpected};
    failure.path = state_.currentPath();
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc&) {
        failure.outOfMemory = true;
    } catch (const std::exception& e) {
        failure.reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // No words: the box says that an unknown failure stopped the entry.
    }
    try {
        // The entry's temporary file goes before the player is told.
        abandon();
        state_.stop(failure);
    } catch (...) {
        state_.stopped = failure;
    }
}

void FileReceiver::settle() {
    state_.active->settle();
}

void FileReceiver::abandon(bool keep) {
    const std::optional<Failure> pending = blocks_.abandonKeeping(keep);
    state_.bytesReceived -= state_.entryBytes;
    state_.entryBytes = 0;
    batch_.abandon();
    sequential_.abandon();
    if (pending) {
        state_.hooks.notices(*pending);
    }
}

RequestEnd FileReceiver::finish(CURLcode rc, long refused, const QString& curlText) {
    settle();
    RequestEnd ended = ending(rc, refused, curlText);
    const bool overLengthStop =
        ended.ending == RequestEnd::Ending::AskRest && state_.overLength && !sizesWrong();
    if (ended.ending != RequestEnd::Ending::Complete && !overLengthStop) {
        abandon(ended.ending == RequestEnd::Ending::BrokeOff && ended.curlCode != 0);
    }
    return ended;
}

RequestEnd FileReceiver::ending(CURLcode rc, long refused, const QString& curlText) const {
    using Ending = RequestEnd::Ending;
    const ReceiveState& s = state_;
    RequestEnd ended;
    ended.at = s.current;
    if (carriedStop_) {
        // An entry of the answer before stopped: the rest from it, as at that answer's end.
        if (carriedStop_->bySize) {
            ended.ending = Ending::AskRest;
            ended.sequentially = true;
        } else {
            ended.ending = Ending::Failed;
            ended.failure = carriedStop_->failure;
        }
        return ended;
    }
    if (refused != 0) {
        // An error page is not the data: nothing of it was decoded.
        ended.ending = Ending::ServerAnswer;
        ended.httpStatus = refused;
        return ended;
    }
    if (sizesWrong()) {
        ended.ending = Ending::AskRest;
        ended.sequentially = true;
        return ended;
    }
    if (s.startOver) {
        ended.ending = Ending::AskRest;
        return ended;
    }
    if (s.overLength) {
        ended.ending = complete() ? Ending::Complete : Ending::AskRest;
        return ended;
    }
    if (s.stopped && (rc != CURLE_OK || workerFailed())) {
        ended.ending = Ending::Failed;
        ended.failure = s.stopped;
        return ended;
    }
    if (rc == CURLE_OK && complete()) {
        ended.ending = Ending::Complete;
        return ended;
    }
    if (s.notBzip2 || s.unexpectedData) {
        ended.ending = Ending::ServerAnswer;
        ended.serverText = s.serverText.isNull() ? QLatin1String("") : s.serverText;
        ended.afterLast = s.unexpectedData;
        return ended;
    }
    ended.ending = Ending::BrokeOff;
    if (rc != CURLE_OK) {
        ended.curlCode = rc;
        ended.curlText = curlText;
    }
    return ended;
}

}  // namespace quarnel
