#pragma once

#include <QString>
#include <cstdint>
#include <optional>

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
    std::optional<int> statusTag;
    std::optional<QString> statusText;
    std::optional<QString> transferText;
    std::optional<QString> rateText;

    DisplayUpdate& setFilePosition(std::int64_t v) { return filePosition = v, *this; }
    DisplayUpdate& setFileMax(std::int64_t v) { return fileMax = v, *this; }
    DisplayUpdate& setTotalPosition(std::int64_t v) { return totalPosition = v, *this; }
    DisplayUpdate& setTotalMax(std::int64_t v) { return totalMax = v, *this; }
    DisplayUpdate& setStatus(int tag, const QString& text) {
        statusTag = tag;
        statusText = text;
        return *this;
    }
    // Empties the status line; its tag stays as it was.
    DisplayUpdate& clearStatus() { return statusText = QString(), *this; }
    DisplayUpdate& setTransferText(const QString& v) { return transferText = v, *this; }
    DisplayUpdate& setRateText(const QString& v) { return rateText = v, *this; }
    DisplayUpdate& setLabelsVisible(bool v) { return labelsVisible = v, *this; }
};

// Window thread: applies and clears the pending fields in this order: label visibility, file
// position, file maximum, total position (then the taskbar value: the total bar's position of the
// total bar's maximum at that moment), total maximum, status tag and text, transfer text, rate
// text.
void applyDisplayUpdate(DisplayUpdate& update, Display& display, Taskbar* taskbar);

}  // namespace quarnel
