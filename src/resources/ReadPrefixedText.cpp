/*
 * Decodes one length-prefixed UTF-16LE text, checking the count and then the text against the
 * record end before reading either.
 */
#include "resources/ReadPrefixedText.h"

#include <QtEndian>

#include "resources/ResourceError.h"

namespace quarnel {

QString ReadPrefixedText(RecordCursor& cursor) {
    const qsizetype left = cursor.end - cursor.pos;
    if (left < 2) {
        throw ResourceError("Settings record ends inside a field length");
    }
    const quint16 units = qFromLittleEndian<quint16>(cursor.pos);
    // The two count bytes are already taken off the room left, so with 6 bytes left at most 2
    // units fit.
    if (static_cast<qsizetype>(units) * 2 > left - 2) {
        throw ResourceError("Settings record field runs past the end of the record");
    }
    QString text(units, Qt::Uninitialized);
    const char* p = cursor.pos + 2;
    for (quint16 i = 0; i < units; ++i) {
        text[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
    }
    cursor.pos = p + 2 * static_cast<qsizetype>(units);
    return text;
}

}  // namespace quarnel
