/*
 * Holds texts by id and converts them to and from the binary resource form and the editable JSON
 * form. The map keeps ids sorted, so both writers emit the ascending order that fromResource
 * insists on. Malformed binary input gives an empty result, while bad JSON or an overlong text
 * raises a ResourceError.
 */
#include "resources/StringTable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtEndian>

#include "resources/ResourceError.h"

namespace quarnel {

namespace {

// The width written follows T, so callers name it explicitly; a different T would shift everything
// after it.
template <typename T>
void append(QByteArray& out, T value) {
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    out.append(buffer, sizeof(T));
}

}  // namespace

QString StringTable::value(int id) const {
    // Refused before the cast, which would turn 65536 into id 0.
    if (id < 0 || id > 0xFFFF) {
        return {};
    }
    const auto it = texts.find(static_cast<std::uint16_t>(id));
    return it == texts.end() ? QString() : it->second;
}

QByteArray StringTable::toResource() const {
    QByteArray out;
    // A table holding only id 1 with "A" becomes 01 00 00 00, 01 00, 01 00, 41 00: 10 bytes.
    append<quint32>(out, static_cast<quint32>(texts.size()));
    for (const auto& [id, text] : texts) {
        if (text.size() > 0xFFFF) {
            throw ResourceError(QStringLiteral("String %1 is longer than 65535 UTF-16 code units")
                                    .arg(id)
                                    .toStdString());
        }
        append<quint16>(out, id);
        append<quint16>(out, static_cast<quint16>(text.size()));
        for (QChar c : text) {
            append<quint16>(out, c.unicode());
        }
    }
    return out;
}

std::optional<StringTable> StringTable::fromResource(const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    if (left < 4) {
        return std::nullopt;
    }
    const quint32 count = qFromLittleEndian<quint32>(p);
    p += 4;
    left -= 4;
    StringTable table;
    // Starting at -1 lets id 0 come first; the strict comparison below rejects duplicates as well
    // as wrong order.
    int previous = -1;
    // A count larger than the data can hold ends at the first check in the loop, and no memory is
    // reserved from it.
    for (quint32 i = 0; i < count; ++i) {
        if (left < 4) {
            return std::nullopt;
        }
        const quint16 id = qFromLittleEndian<quint16>(p);
        const quint16 units = qFromLittleEndian<quint16>(p + 2);
        p += 4;
        left -= 4;
        if (static_cast<int>(id) <= previous || static_cast<qsizetype>(units) * 2 > left) {
            return std::nullopt;
        }
        previous = id;
        QString text(units, Qt::Uninitialized);
        for (quint16 u = 0; u < units; ++u) {
            text[u] = QChar(qFromLittleEndian<quint16>(p + 2 * u));
        }
        p += 2 * static_cast<qsizetype>(units);
        left -= 2 * static_cast<qsizetype>(units);
        table.texts.emplace(id, std::move(text));
    }
    // Trailing bytes make the table malformed, unlike in a settings record, where they are
    // ignored.
    if (left != 0) {
        return std::nullopt;
    }
    return table;
}

StringTable StringTable::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw ResourceError(QStringLiteral("Not valid JSON at offset %1: %2")
                                .arg(error.offset)
                                .arg(error.errorString())
                                .toStdString());
    }
    if (!document.isObject()) {
        throw ResourceError("A string table is a JSON object of id: text");
    }
    StringTable table;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        const uint id = it.key().toUInt(&ok, 10);
        // Comparing the key with the number written back refuses spellings such as "007", so two
        // different keys cannot name the same id.
        if (!ok || id > 0xFFFF || it.key() != QString::number(id)) {
            throw ResourceError(QStringLiteral("String id \"%1\" is not a number from 0 to 65535")
                                    .arg(it.key())
                                    .toStdString());
        }
        if (!it.value().isString()) {
            throw ResourceError(
                QStringLiteral("String %1 is not a JSON string").arg(id).toStdString());
        }
        const QString text = it.value().toString();
        if (text.size() > 0xFFFF) {
            throw ResourceError(QStringLiteral("String %1 is longer than 65535 UTF-16 code units")
                                    .arg(id)
                                    .toStdString());
        }
        table.texts[static_cast<std::uint16_t>(id)] = text;
    }
    return table;
}

QByteArray StringTable::toJson() const {
    // QJsonObject orders keys as strings ("10" before "2"); written by hand they stay in id order.
    QByteArray out = "{\n";
    bool first = true;
    for (const auto& [id, text] : texts) {
        if (!first) {
            out += ",\n";
        }
        first = false;
        // Wrapping the text in a small object borrows Qt's JSON escaping. For the text ab the
        // object is 10 bytes long; skipping 5 and keeping 10 - 6 = 4 leaves the quoted text
        // without the closing brace.
        const QByteArray value =
            QJsonDocument(QJsonObject{{QStringLiteral("v"), text}}).toJson(QJsonDocument::Compact);
        // {"v":"..."} -> "..."
        out += "  \"" + QByteArray::number(id) + "\": " + value.mid(5, value.size() - 6);
    }
    out += "\n}\n";
    return out;
}

}  // namespace quarnel
