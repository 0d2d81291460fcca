#pragma once

#include <functional>

class QObject;

namespace quarnel {

// How worker threads reach the window thread, which alone touches the display and shows message
// boxes.
class Handoff {
  public:
    virtual ~Handoff() = default;

    // Runs fn on the window thread and returns once it has run; runs it at once when called on the
    // window thread. An exception thrown by fn is rethrown to the caller.
    virtual void synchronize(const std::function<void()>& fn) = 0;

    // Queues fn for the window thread without waiting. `context` must be an object living in the
    // window thread; when it is destroyed before fn had its turn, fn is dropped.
    virtual void post(QObject* context, std::function<void()> fn) = 0;

    // Called on the window thread: keeps running handed-off calls (and the window thread's other
    // events) until done() is true. Whoever makes done() true calls wake() afterwards.
    virtual void waitFor(const std::function<bool()>& done) = 0;

    // Makes a waiting waitFor test its condition again. Any thread.
    virtual void wake() = 0;
};

}  // namespace quarnel
