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

void RecordingDisplay::setStatusTag(int tag) {
    statusTag = tag;
    tags.push_back(tag);
}

void RecordingDisplay::setStatusText(const QString& text) {
    status = text;
    statuses << text;
}

void RecordingDisplay::setTransferText(const QString& text) {
    transfer = text;
    transfers << text;
}

void RecordingDisplay::setRateText(const QString& text) {
    rate = text;
    rates << text;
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
