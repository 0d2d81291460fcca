/*
 * Keeps what the engine sends to the display: a setter overwrites the latest value, and most also
 * append to a history in call order. The file position and file maximum keep the latest value
 * only.
 */
#include "support/RecordingDisplay.h"

namespace quarnel::test {

void RecordingDisplay::setFilePosition(std::int64_t position) {
    filePosition = position;
}

void RecordingDisplay::setFileMax(std::int64_t max) {
    fileMax = max;
}

void RecordingDisplay::setTotalPosition(std::int64_t position) {
    totalPos = position;
    totalPositions.push_back(position);
}

void RecordingDisplay::setTotalMax(std::int64_t max) {
    totalMaximum = max;
    totalMaxima.push_back(max);
}

std::int64_t RecordingDisplay::totalPosition() const {
    return totalPos;
}

std::int64_t RecordingDisplay::totalMax() const {
    return totalMaximum;
}

void RecordingDisplay::setStatus(const StatusLine& line) {
    // A textNone line leaves statusTag and tags untouched but still enters lines and statuses, so
    // tags can be shorter than lines.
    if (line.text != textNone) {
        statusTag = line.tag();
        tags.push_back(statusTag);
    }
    lines.push_back(line);
    status = texts ? line.render(*texts) : QString();
    statuses << status;
}

void RecordingDisplay::setTransfer(const TransferLine& line) {
    // Rendered against the total maximum held now; a later setTotalMax does not reword entries
    // already recorded.
    transfer = line.render(totalMaximum);
    transfers << transfer;
}

void RecordingDisplay::setRate(const RateLine& line) {
    rate = line.render();
    rates << rate;
    rateReadings.push_back(line.bytesPerSecond);
}

void RecordingDisplay::setTransferLabelsVisible(bool visible) {
    labelsVisible = visible;
    visibility.push_back(visible);
}

void RecordingDisplay::setButtonsEnabled(bool enabled) {
    buttonsEnabled = enabled;
    buttons.push_back(enabled);
}

}  // namespace quarnel::test
