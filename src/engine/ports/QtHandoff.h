#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "engine/ports/Handoff.h"

namespace quarnel {

// The hand-off of a Qt program: create it on the window thread (the thread of its QObject).
// Handed-off calls travel through a queue of its own under a std::mutex. Another thread wakes the
// window thread's event loop by writing to an eventfd that a QSocketNotifier watches; no Qt
// object is made or passed per call. Waiting callers block on a condition variable, so every
// piece of data passed between threads is ordered by that mutex (and ThreadSanitizer sees it).
class QtHandoff : public QObject, public Handoff {
    Q_OBJECT
  public:
    QtHandoff();
    ~QtHandoff() override;

    void synchronize(const std::function<void()>& fn) override;
    void post(QObject* context, std::function<void()> fn) override;
    void waitFor(const std::function<bool()>& done) override;
    void wake() override;

    // Window thread: runs every queued call now.
    void drain();

  private:
    struct Call {
        const std::function<void()>* fn = nullptr;  // synchronous call: the caller's function
        std::function<void()> owned;                // posted call
        QPointer<QObject> context;                  // posted call: dropped once it is gone
        bool* done = nullptr;                       // synchronous call: set when it has run
        std::exception_ptr* error = nullptr;        // synchronous call: what fn threw
    };
    void enqueue(Call call);
    void signalWake();
    void onWake();

    int wakeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ran_;
    std::deque<Call> calls_;
    bool wakeQueued_ = false;
};

}  // namespace quarnel
