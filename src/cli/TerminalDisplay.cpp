/*
 * Shows a job's progress as one line redrawn in place, or as plain status lines when the output is
 * not interactive. The setters store the latest values; setTotalPosition and setRate then ask for
 * a redraw, held to one per 100 ms, while a new status text or enabled buttons force one. Other
 * output has to go through printLine, or call finishLine first, or it would land on the row of the
 * open progress line.
 */
#include "cli/TerminalDisplay.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>

#include "engine/ports/LanguageTexts.h"

namespace quarnel {

TerminalDisplay::TerminalDisplay(std::FILE* out, bool interactive, const LanguageTexts& texts)
    : out_(out), texts_(texts), interactive_(interactive) {}

void TerminalDisplay::setFilePosition(std::int64_t position) {
    filePosition_ = position;
}
void TerminalDisplay::setFileMax(std::int64_t max) {
    fileMax_ = max;
}

void TerminalDisplay::setTotalPosition(std::int64_t position) {
    totalPosition_ = position;
    redraw(false);
}

void TerminalDisplay::setTotalMax(std::int64_t max) {
    totalMax_ = max;
}

void TerminalDisplay::setStatus(const StatusLine& line) {
    // A line with textNone leaves the tag of the previous status in place.
    if (line.text != textNone) {
        statusTag_ = line.tag();
    }
    const QString text = line.render(texts_);
    status_ = text;
    if (logStatus(text)) {
        redraw(true);
    }
}

void TerminalDisplay::statusPassed(const StatusLine& line) {
    if (!interactive_) {
        logStatus(line.render(texts_));
    }
}

// On a terminal the text is only remembered here and redraw shows it. An empty text is not
// remembered, so lastStatus_ keeps the last status that had words.
bool TerminalDisplay::logStatus(const QString& text) {
    if (text.isEmpty() || text == lastStatus_) {
        return false;
    }
    lastStatus_ = text;
    if (!interactive_) {
        std::fprintf(out_, "%s\n", text.toUtf8().constData());
        std::fflush(out_);
    }
    return true;
}

void TerminalDisplay::setTransfer(const TransferLine& line) {
    transfer_ = line.render(totalMax_);
}

void TerminalDisplay::setRate(const RateLine& line) {
    rate_ = line.render();
    redraw(false);
}

void TerminalDisplay::setTransferLabelsVisible(bool visible) {
    labelsVisible_ = visible;
}

void TerminalDisplay::setButtonsEnabled(bool enabled) {
    if (enabled) {
        // Forced, so that the closing figures appear even when the last draw was less than 100 ms
        // ago.
        redraw(true);
        finishLine();
    }
}

void TerminalDisplay::finishLine() {
    if (lineOpen_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        lineOpen_ = false;
        // The next progress line starts on a fresh row and has no older text to blank out.
        lastWidth_ = 0;
    }
}

void TerminalDisplay::printLine(std::FILE* stream, const QString& line) {
    finishLine();
    std::fprintf(stream, "%s\n", line.toUtf8().constData());
    std::fflush(stream);
}

void TerminalDisplay::redraw(bool force) {
    if (!interactive_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDraw_ = now;
    winsize size{};
    int columns = 80;
    // Where the size cannot be read, or is 20 columns or fewer, the line is laid out for 80.
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 20) {
        columns = size.ws_col;
    }
    const int barWidth = 24;
    const double fraction =
        totalMax_ > 0
            ? std::clamp(static_cast<double>(totalPosition_) / static_cast<double>(totalMax_), 0.0,
                         1.0)
            : 0.0;
    // Rounded to the nearest cell: 50 of 200 gives 0.25 * 24 + 0.5 = 6.5, so 6 marks and 18
    // dashes.
    const int filled = static_cast<int>(fraction * barWidth + 0.5);
    QString line = QStringLiteral("[") + QString(filled, QLatin1Char('#')) +
                   QString(barWidth - filled, QLatin1Char('-')) + QStringLiteral("] ") +
                   QString::number(static_cast<int>(fraction * 100)).rightJustified(3) +
                   QStringLiteral("% ");
    line += status_.isEmpty() ? lastStatus_ : status_;
    if (labelsVisible_ && !transfer_.isEmpty()) {
        line += QStringLiteral("  ") + transfer_;
    }
    if (labelsVisible_ && !rate_.isEmpty()) {
        line += QStringLiteral("  ") + rate_;
    }
    if (line.size() > columns - 1) {
        // One column stays free so that the line does not wrap, since '\r' returns only to the
        // start of the current row. At 80 columns, 78 characters and the ellipsis make 79.
        line = line.left(columns - 2) + QChar(0x2026);
    }
    const int width = static_cast<int>(line.size());
    const QByteArray bytes = line.toUtf8();
    // A shorter line is padded with blanks to cover the previous one: 45 characters after 60 get
    // 15 blanks.
    std::fprintf(out_, "\r%s%*s", bytes.constData(), std::max(0, lastWidth_ - width), "");
    std::fflush(out_);
    lastWidth_ = width;
    lineOpen_ = true;
}

}  // namespace quarnel
