#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>

namespace quarnel {

// The string table: texts by 16-bit id. Stored in the bundle as a count (u32) followed by, for
// each entry in ascending id order, the id (u16), the length in UTF-16 code units (u16) and the
// UTF-16LE text, all little-endian. Edited as JSON: an object whose keys are the decimal ids.
class StringTable {
  public:
    std::map<std::uint16_t, QString> texts;

    // The text of `id`; empty when the table has none (as for any id outside 0..65535).
    QString value(int id) const;

    QByteArray toResource() const;
    // Empty when the bytes are not a well-formed table.
    static std::optional<StringTable> fromResource(const QByteArray& bytes);

    // Raises a ResourceError saying what is wrong (bad JSON, a key that is not an id, a value
    // that is not a string or is too long).
    static StringTable fromJson(const QByteArray& json);
    // The table as JSON that fromJson reads back (keys in id order, indented).
    QByteArray toJson() const;
};

}  // namespace quarnel
