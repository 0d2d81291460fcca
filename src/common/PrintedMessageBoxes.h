#pragma once

#include <QString>
#include <cstdio>
#include <functional>

#include "common/MessageBoxes.h"

namespace quarnel {

// The message boxes of a program without a window: each box becomes one line "CAPTION: TEXT" on
// `stream`, and show() returns at once. `beforeLine`, when set, runs before each line is printed
// (a terminal that redraws a progress line ends that line there).
class PrintedMessageBoxes : public MessageBoxes {
  public:
    explicit PrintedMessageBoxes(std::FILE* stream, std::function<void()> beforeLine = {});

    void show(const QString& text, const QString& caption, MessageIcon icon) override;

    // "CAPTION: TEXT" with every run of line breaks turned into one space and the space around
    // the whole dropped.
    static QString line(const QString& text, const QString& caption);

  private:
    std::FILE* stream_;
    std::function<void()> beforeLine_;
};

}  // namespace quarnel
