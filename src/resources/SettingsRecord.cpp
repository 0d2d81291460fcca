/*
 * Converts between the scrambled record and its six texts, in the count-and-units format of
 * ReadPrefixedText. Reading and writing must keep the same order, because a field is known only by
 * its position.
 */
#include "resources/SettingsRecord.h"

#include <QtEndian>

#include "resources/ReadPrefixedText.h"
#include "resources/ResourceError.h"
#include "resources/SettingsScrambleTable.h"

namespace quarnel {

// An empty text and "00" both count as true.
bool settingsFlag(const QString& text) {
    return text != QStringLiteral("0");
}

std::optional<SettingsFields> readSettingsRecord(const QByteArray& stored) {
    // Unscrambling works on a copy, so the caller's bytes stay as stored. The cursor is made
    // afterwards because changing the shared copy moves it to a new buffer.
    QByteArray record = stored;
    scrambleSettingsRecord(record);
    RecordCursor cursor{record.constData(), record.constData() + record.size()};
    try {
        SettingsFields fields;
        fields.reservedText = ReadPrefixedText(cursor);
        fields.serverAddress = ReadPrefixedText(cursor);
        fields.shortcutName = ReadPrefixedText(cursor);
        fields.skipShortcut = ReadPrefixedText(cursor);
        fields.reservedFlag = ReadPrefixedText(cursor);
        fields.gameExecutable = ReadPrefixedText(cursor);
        return fields;
    } catch (const ResourceError&) {
        return std::nullopt;
    }
}

QByteArray buildSettingsRecord(const SettingsFields& fields) {
    QByteArray record;
    for (const QString* text :
         {&fields.reservedText, &fields.serverAddress, &fields.shortcutName, &fields.skipShortcut,
          &fields.reservedFlag, &fields.gameExecutable}) {
        // The count has 16 bits: a length of 65536 would be stored as 0, and the reader would take
        // the text for the next fields.
        if (text->size() > 0xFFFF) {
            throw ResourceError("A settings field is longer than 65535 UTF-16 code units");
        }
        char unit[2];
        qToLittleEndian<quint16>(static_cast<quint16>(text->size()), unit);
        record.append(unit, 2);
        for (QChar c : *text) {
            qToLittleEndian<quint16>(c.unicode(), unit);
            record.append(unit, 2);
        }
    }
    scrambleSettingsRecord(record);
    return record;
}

}  // namespace quarnel
