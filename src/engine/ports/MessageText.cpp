/*
 * Shortens long text in the middle, counting UTF-16 units.
 */
#include "engine/ports/MessageText.h"

namespace quarnel {

QString shortForMessage(const QString& text) {
    if (text.size() <= messagePathLimit) {
        return text;
    }
    qsizetype head = messagePathLimit / 2;
    if (text.at(head - 1).isHighSurrogate()) {
        --head;
    }
    // For 400 units the tail starts at 250; a pair cut there is dropped whole.
    qsizetype tail = text.size() - messagePathLimit / 2;
    if (text.at(tail).isLowSurrogate()) {
        ++tail;
    }
    return text.left(head) + QChar(0x2026) + text.mid(tail);
}

}  // namespace quarnel
