/*
 * Appends each requested box to a list in call order, and turns that list into text for a failed
 * check's message.
 */
#include "support/RecordingMessageBoxes.h"

namespace quarnel::test {

void RecordingMessageBoxes::show(const QString& text, const QString& caption, MessageIcon icon) {
    boxes.push_back({text, caption, icon});
}

std::string RecordingMessageBoxes::dump() const {
    std::string out;
    for (const Box& box : boxes) {
        out += (box.caption + QStringLiteral(": ") + box.text).toStdString() + "\n";
    }
    return out;
}

}  // namespace quarnel::test
