#include "engine/ports/QtHandoff.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace quarnel {

QtHandoff::QtHandoff() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd for the hand-off");
    }
    notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QtHandoff::onWake);
}

QtHandoff::~QtHandoff() {
    // Calls still queued belong to jobs that have ended; posted ones are dropped. A synchronous
    // caller cannot be waiting here: the window waits for its jobs before it goes away.
    delete notifier_;
    ::close(wakeFd_);
}

void QtHandoff::signalWake() {
    const std::uint64_t one = 1;
    // A full counter (never reached) or EAGAIN still leaves the fd readable: the wake-up stands.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void QtHandoff::onWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    drain();
}

void QtHandoff::enqueue(Call call) {
    bool needWake = false;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (!wakeQueued_) {
            wakeQueued_ = true;
            needWake = true;
        }
    }
    if (needWake) {
        signalWake();
    }
}

void QtHandoff::synchronize(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        Q_ASSERT(thread() == QCoreApplication::instance()->thread());
        fn();
        return;
    }
    bool done = false;
    std::exception_ptr error;
    Call call;
    call.fn = &fn;
    call.done = &done;
    call.error = &error;
    enqueue(std::move(call));
    {
        std::unique_lock lock(mutex_);
        ran_.wait(lock, [&] { return done; });
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void QtHandoff::post(QObject* context, std::function<void()> fn) {
    Call call;
    call.owned = std::move(fn);
    call.context = context;
    enqueue(std::move(call));
}

void QtHandoff::drain() {
    // The display and the message boxes belong to the window thread.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    for (;;) {
        Call call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) {
                wakeQueued_ = false;
                return;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        if (call.fn) {
            std::exception_ptr error;
            try {
                (*call.fn)();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            *call.error = error;
            *call.done = true;
            ran_.notify_all();
        } else if (!call.context.isNull()) {
            call.owned();
        }
    }
}

void QtHandoff::waitFor(const std::function<bool()>& done) {
    while (!done()) {
        drain();
        if (done()) {
            return;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    drain();
}

void QtHandoff::wake() {
    // Wakes an event loop that sleeps in waitFor.
    signalWake();
}

}  // namespace quarnel
