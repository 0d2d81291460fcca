// Fuzzes the resource bundle reader with whole files, and the string table reader with what the
// bundle yields.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "resources/ResourceBundle.h"
#include "resources/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const quarnel::ResourceBundle bundle = quarnel::ResourceBundle::fromBytes(file);
    for (const quarnel::ResourceEntry& entry : bundle.entries()) {
        const std::optional<QByteArray> bytes = bundle.load(entry);
        if (bytes && entry.kind == quarnel::ResourceKind::StringTable) {
            if (auto table = quarnel::StringTable::fromResource(*bytes)) {
                (void)table->value(0);
            }
        }
    }
    (void)bundle.find(1);
    (void)bundle.find(QStringLiteral("TrajanPro"));
    (void)quarnel::StringTable::fromResource(file);
    return 0;
}
