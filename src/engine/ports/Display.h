#pragma once

#include <cstdint>

#include "engine/ports/DisplayLines.h"

namespace quarnel {

// The display set of an update job: the status line, the transfer and rate lines, the file and
// total bars and the Start and Full check buttons. The job says what each shows (see
// DisplayLines.h); the implementation puts it into words when it draws it. The engine calls every
// method on the window thread only (through Handoff::synchronize), so implementations need no
// locking.
class Display {
  public:
    virtual ~Display() = default;

    virtual void setFilePosition(std::int64_t position) = 0;
    virtual void setFileMax(std::int64_t max) = 0;
    virtual void setTotalPosition(std::int64_t position) = 0;
    virtual void setTotalMax(std::int64_t max) = 0;
    virtual std::int64_t totalPosition() const = 0;
    virtual std::int64_t totalMax() const = 0;

    // A line other than the empty one also sets the status tag (StatusLine::tag); the empty line
    // empties the text and leaves the tag as it was.
    virtual void setStatus(const StatusLine& line) = 0;
    // A status line that a later one replaced before it reached the display (the job sets
    // statuses faster than it hands them over, e.g. one per small file of a batch). Comes in
    // order, just before the setStatus of the line that replaced it. A display that keeps every
    // line (a log) prints it; a window has nothing to show for it.
    virtual void statusPassed(const StatusLine& line) { (void)line; }
    virtual void setTransfer(const TransferLine& line) = 0;
    virtual void setRate(const RateLine& line) = 0;
    // Shows or hides the transfer and rate labels together.
    virtual void setTransferLabelsVisible(bool visible) = 0;
    // Enables or disables the Start and Full check buttons together.
    virtual void setButtonsEnabled(bool enabled) = 0;
};

}  // namespace quarnel
