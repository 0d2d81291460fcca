#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ports/Display.h"
#include "engine/ports/LanguageTexts.h"

namespace quarnel::test {

// Records every change of the display set: the latest value of each part and, for the parts the
// tests follow over a job, every value in order, both as given and in words (the status line in
// `texts` when set; no words without). Touched on the window thread only.
class RecordingDisplay : public Display {
  public:
    void setFilePosition(std::int64_t position) override;
    void setFileMax(std::int64_t max) override;
    void setTotalPosition(std::int64_t position) override;
    void setTotalMax(std::int64_t max) override;
    std::int64_t totalPosition() const override;
    std::int64_t totalMax() const override;
    void setStatus(const StatusLine& line) override;
    void setTransfer(const TransferLine& line) override;
    void setRate(const RateLine& line) override;

    const LanguageTexts* texts = nullptr;  // words the status lines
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
    std::vector<StatusLine> lines;
    QStringList statuses, transfers, rates;
    std::vector<std::optional<double>> rateReadings;  // bytes a second; none: the rate cleared
    std::vector<bool> visibility, buttons;
};

}  // namespace quarnel::test
