#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ports/DisplayLines.h"

namespace quarnel {

class Display;
class Taskbar;

// The display changes that a job has made since the last hand-off. Only the job thread sets
// fields; the window thread applies them while the job waits in the hand-off.
struct DisplayUpdate {
    std::optional<bool> labelsVisible;
    std::optional<std::int64_t> filePosition;
    std::optional<std::int64_t> fileMax;
    std::optional<std::int64_t> totalPosition;
    std::optional<std::int64_t> totalMax;
    std::optional<StatusLine> status;
    std::vector<StatusLine> passedStatuses;  // set before `status` and replaced by it, in order
    std::optional<TransferLine> transfer;
    std::optional<RateLine> rate;

    DisplayUpdate& setFilePosition(std::int64_t v) { return filePosition = v, *this; }
    DisplayUpdate& setFileMax(std::int64_t v) { return fileMax = v, *this; }
    DisplayUpdate& setTotalPosition(std::int64_t v) { return totalPosition = v, *this; }
    DisplayUpdate& setTotalMax(std::int64_t v) { return totalMax = v, *this; }
    DisplayUpdate& setStatus(const StatusLine& v) {
        if (status) {
            passedStatuses.push_back(*status);
        }
        return status = v, *this;
    }
    // Empties the status line; its tag stays as it was.
    DisplayUpdate& clearStatus() { return setStatus(StatusLine{}); }
    DisplayUpdate& setTransfer(const TransferLine& v) { return transfer = v, *this; }
    DisplayUpdate& clearTransfer() { return transfer = TransferLine{}, *this; }
    DisplayUpdate& setRate(double bytesPerSecond) {
        return rate = RateLine::of(bytesPerSecond), *this;
    }
    DisplayUpdate& clearRate() { return rate = RateLine{}, *this; }
    DisplayUpdate& setLabelsVisible(bool v) { return labelsVisible = v, *this; }
};

// Window thread: applies and clears the pending fields in this order: label visibility, file
// position, file maximum, total position (then the taskbar value: the total bar's position of the
// total bar's maximum at that moment), total maximum, passed status lines, status line, transfer
// line, rate line.
void applyDisplayUpdate(DisplayUpdate& update, Display& display, Taskbar* taskbar);

}  // namespace quarnel
