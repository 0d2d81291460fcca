#pragma once

#include <QString>
#include <chrono>
#include <cstdio>

#include "engine/ports/Display.h"

namespace quarnel {

class LanguageTexts;

// The display set on a terminal. On a terminal (isatty) one line is redrawn in place: a bar of
// the total progress, the status, the amounts and the rate. Otherwise every new status is printed
// as a plain line. Lines are worded with `texts`. Runs on the main thread, which stands for the
// window thread.
class TerminalDisplay : public Display {
  public:
    TerminalDisplay(std::FILE* out, bool interactive, const LanguageTexts& texts);

    void setFilePosition(std::int64_t position) override;
    void setFileMax(std::int64_t max) override;
    void setTotalPosition(std::int64_t position) override;
    void setTotalMax(std::int64_t max) override;
    std::int64_t totalPosition() const override { return totalPosition_; }
    std::int64_t totalMax() const override { return totalMax_; }
    void setStatus(const StatusLine& line) override;
    // Printed as a line of its own when not on a terminal, so that a log has every status.
    void statusPassed(const StatusLine& line) override;
    void setTransfer(const TransferLine& line) override;
    void setRate(const RateLine& line) override;
    void setTransferLabelsVisible(bool visible) override;
    void setButtonsEnabled(bool enabled) override;

    // Ends the redrawn line so that later output starts on a line of its own.
    void finishLine();
    // Prints one line of its own (a message, a notice) without breaking the progress line.
    void printLine(std::FILE* stream, const QString& line);

    int statusTag() const { return statusTag_; }
    const QString& lastStatus() const { return lastStatus_; }

  private:
    void redraw(bool force);
    // Not on a terminal: prints `text` unless it repeats the last line printed; true when new.
    bool logStatus(const QString& text);

    std::FILE* out_;
    const LanguageTexts& texts_;
    bool interactive_;
    std::int64_t filePosition_ = 0;
    std::int64_t fileMax_ = 1;
    std::int64_t totalPosition_ = 0;
    std::int64_t totalMax_ = 1;
    int statusTag_ = 0;
    QString status_;
    QString lastStatus_;
    QString transfer_;
    QString rate_;
    bool labelsVisible_ = false;
    bool lineOpen_ = false;
    int lastWidth_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace quarnel
