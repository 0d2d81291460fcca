/*
 * Draws a label's text on one line within the width of its frame. Everything hangs on fit(), which
 * picks the string and pixel size from the current text, font, width and prefix length; it stores
 * nothing, so painting and the two query methods agree as long as those inputs stay the same.
 */
#include "ui/FittedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

namespace quarnel {

FittedLabel::FittedLabel(QWidget* parent) : QLabel(parent) {}

void FittedLabel::setPrefixLength(int length) {
    prefixLength_ = length;
    update();
}

FittedLabel::Fit FittedLabel::fit() const {
    const QString whole = text();
    const int room = contentsRect().width();
    QFont font = this->font();
    // A font set in points reports a pixel size of -1, so the line height stands in for it.
    const int size = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    const auto width = [&](const QString& candidate) {
        return QFontMetrics(font).horizontalAdvance(candidate);
    };
    if (width(whole) <= room) {
        return {whole, size};
    }
    const QChar ellipsis(0x2026);
    if (prefixLength_ > 0 && prefixLength_ < whole.size()) {
        const QString prefix = whole.left(prefixLength_);
        const QStringList parts = whole.mid(prefixLength_).split(u'/');
        const QString file = parts.last();
        // At least one folder is dropped here. For Data/a/b/water.pak (four parts) kept runs from
        // 2 to 1: first Data/…/b/water.pak, then Data/…/water.pak.
        if (parts.size() > 2) {
            // The first folder, then as many of the last folders as fit.
            for (qsizetype kept = parts.size() - 2; kept >= 1; --kept) {
                const QString candidate = prefix + parts.first() + u'/' + ellipsis + u'/' +
                                          parts.mid(parts.size() - kept).join(u'/');
                if (width(candidate) <= room) {
                    return {candidate, size};
                }
            }
        }
        if (parts.size() > 1) {
            const QString candidate = prefix + ellipsis + u'/' + file;
            if (width(candidate) <= room) {
                return {candidate, size};
            }
        }
        // Last resort for a path: the file name gets what the lead leaves over, clamped to 0 when
        // the lead alone is already too wide.
        const QString lead = parts.size() > 1 ? prefix + ellipsis + u'/' : prefix;
        const int left = room - width(lead);
        return {lead + QFontMetrics(font).elidedText(file, Qt::ElideMiddle, left > 0 ? left : 0),
                size};
    }
    for (int smaller = size - 1; smaller >= minimumPixelSize_; --smaller) {
        font.setPixelSize(smaller);
        if (width(whole) <= room) {
            return {whole, smaller};
        }
    }
    font.setPixelSize(minimumPixelSize_);
    return {QFontMetrics(font).elidedText(whole, Qt::ElideRight, room), minimumPixelSize_};
}

QString FittedLabel::shownText() const {
    return fit().text;
}

int FittedLabel::shownPixelSize() const {
    return fit().pixelSize;
}

void FittedLabel::paintEvent(QPaintEvent* /*event*/) {
    const Fit shown = fit();
    // The tooltip is set only when it changes, so a repaint with the same result does not touch
    // the widget again.
    const QString tip = shown.text == text() ? QString() : text();
    if (toolTip() != tip) {
        setToolTip(tip);
    }
    QPainter painter(this);
    QFont font = this->font();
    if (font.pixelSize() > 0) {
        font.setPixelSize(shown.pixelSize);
    }
    painter.setFont(font);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown.text);
}

}  // namespace quarnel
