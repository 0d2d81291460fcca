#pragma once

#include <QString>
#include <functional>

#include "engine/failure/Failure.h"
#include "engine/failure/Notices.h"
#include "engine/ports/DisplayUpdate.h"

namespace quarnel {

class Display;
class Taskbar;

// What a step of the update job reaches of the front end: the display, the taskbar and the
// message boxes, each through the job's hand-off to the window thread. Steps say what the display
// shows (typed lines and numbers); the front end words it. Called on the job thread.
class JobPorts {
  public:
    virtual ~JobPorts() = default;

    // The display changes not yet handed off; apply() sends them.
    virtual DisplayUpdate& update() = 0;
    // One synchronous hand-off of the pending display changes.
    virtual void apply() = 0;
    // The status line the last hand-offs left (the empty line at first).
    virtual StatusLine shownStatus() const = 0;
    // Runs `fn` on the window thread with the display and taskbar; not at all without a display.
    virtual void withDisplay(const std::function<void(Display&, Taskbar*)>& fn) = 0;
    // Shows a notice (or a failure) in its boxes on the window thread; returns once they are
    // closed.
    virtual void report(const Failure& failure) = 0;
    // report() as a callback for the parts below the steps.
    virtual Notices notices() = 0;
};

}  // namespace quarnel
