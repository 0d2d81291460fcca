/*
 * Prints message boxes as single lines of UTF-8 text; show() runs the optional hook first, then
 * prints what line() builds.
 */
#include "common/PrintedMessageBoxes.h"

#include <QRegularExpression>
#include <utility>

namespace quarnel {

PrintedMessageBoxes::PrintedMessageBoxes(std::FILE* stream, std::function<void()> beforeLine)
    : stream_(stream), beforeLine_(std::move(beforeLine)) {}

void PrintedMessageBoxes::show(const QString& text, const QString& caption, MessageIcon) {
    if (beforeLine_) {
        beforeLine_();
    }
    std::fprintf(stream_, "%s\n", line(text, caption).toUtf8().constData());
    // Makes the line appear at once even when the stream is buffered.
    std::fflush(stream_);
}

QString PrintedMessageBoxes::line(const QString& text, const QString& caption) {
    // Compiled once and shared by later calls; "\r\n" matches as one run and gives one space.
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    QString line = caption + QStringLiteral(": ") + text;
    line.replace(lineBreaks, QStringLiteral(" "));
    return line.trimmed();
}

}  // namespace quarnel
