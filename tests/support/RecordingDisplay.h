#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "engine/ports/Display.h"

namespace quarnel::test {

// Records every change of the display set: the latest value of each part and, for the parts the
// tests follow over a job, every value in order. Touched on the window thread only.
class RecordingDisplay : public Display {
  public:
    void setFilePosition(std::int64_t position) override;
    void setFileMax(std::int64_t max) override;
    void setTotalPosition(std::int64_t position) override;
    void setTotalMax(std::int64_t max) override;
    std::int64_t totalPosition() const override;
    std::int64_t totalMax() const override;
    void setStatusTag(int tag) override;
    void setStatusText(const QString& text) override;
    void setTransferText(const QString& text) override;
    void setRateText(const QString& text) override;
    void setTransferLabelsVisible(bool visible) override;
    void setButtonsEnabled(bool enabled) override;

    // The latest values (the starting ones are those of a fresh window).
    std::int64_t filePosition = 0, fileMax = 100, totalPos = 0, totalMaximum = 100;
    int statusTag = 0;
    QString status, transfer, rate;
    bool labelsVisible = false, buttonsEnabled = true;

    // Every value given, in order.
    std::vector<std::int64_t> totalPositions, totalMaxima;
    std::vector<int> tags;
    QStringList statuses, transfers, rates;
    std::vector<bool> visibility, buttons;
};

}  // namespace quarnel::test
