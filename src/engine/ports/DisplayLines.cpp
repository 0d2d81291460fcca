/*
 * Turns the job's line values into words at drawing time, leaving amounts and rates to the
 * ProgressFormat functions.
 */
#include "engine/ports/DisplayLines.h"

#include "engine/ports/LanguageTexts.h"
#include "engine/ports/ProgressFormat.h"

namespace quarnel {

int StatusLine::tag() const {
    return text == textDownloading || text == textRemoving ? -text : text;
}

QString StatusLine::render(const LanguageTexts& texts) const {
    if (text == textNone) {
        return QString();
    }
    QString line = texts.text(text);
    // Each arg() fills the lowest-numbered marker left, so {5, 2, 3} goes to %1, %2, %3.
    for (const long long figure : figures) {
        line = line.arg(figure);
    }
    return line + path;
}

QString TransferLine::render(std::int64_t totalBarMax, const QString& of) const {
    switch (kind) {
        case Kind::Files:
            return formatTransfer(received, toFetch, of);
        case Kind::List:
            return formatManifestTransfer(received, totalBarMax, of);
        case Kind::Empty:
            break;
    }
    return QString();
}

QString RateLine::render() const {
    // Tests presence, not value: a rate of 0 is still formatted.
    return bytesPerSecond ? formatRate(*bytesPerSecond) : QString();
}

}  // namespace quarnel
