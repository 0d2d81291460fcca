/*
 * Finds one resource of a launcher by the word given on the command line and returns its bytes.
 * The word is tried as the string table's key, then as a number, then as a name. Only the string
 * table is converted; other resources come back as the bundle loads them.
 */
#include "skelder/ExtractResource.h"

#include <optional>
#include <stdexcept>

#include "resources/StringTable.h"

namespace quarnel::skelder {

namespace {

[[noreturn]] void refuse(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QByteArray loaded(const ResourceBundle& bundle, const ResourceEntry* entry, const QString& what) {
    if (!entry) {
        refuse(QStringLiteral("The launcher has no %1").arg(what));
    }
    std::optional<QByteArray> bytes = bundle.load(*entry);
    if (!bytes) {
        refuse(QStringLiteral("The %1 of the launcher is damaged (its check fails)").arg(what));
    }
    return *bytes;
}

}  // namespace

QByteArray extractResource(const ResourceBundle& bundle, const QString& key) {
    if (key == QLatin1String(kStringTableKey)) {
        const QByteArray stored =
            loaded(bundle, bundle.findStringTable(), QStringLiteral("string table"));
        const std::optional<StringTable> table = StringTable::fromResource(stored);
        if (!table) {
            refuse(QStringLiteral("The string table of the launcher is damaged"));
        }
        return table->toJson();
    }
    bool isNumber = false;
    // "12" is an id and "65536" a refused id, while "12a" does not convert and is looked up as a
    // name. The bound keeps the cast to 16 bits lossless.
    const uint id = key.toUInt(&isNumber, 10);
    if (isNumber) {
        if (id > 0xFFFF) {
            refuse(QStringLiteral("--extract needs an id from 0 to 65535, not %1").arg(key));
        }
        return loaded(bundle, bundle.find(static_cast<std::uint16_t>(id)),
                      QStringLiteral("resource %1").arg(id));
    }
    return loaded(bundle, bundle.find(key), QStringLiteral("resource named %1").arg(key));
}

}  // namespace quarnel::skelder
