// Fuzzes the settings record reader with stored (scrambled) records.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "resources/ResourceError.h"
#include "resources/Settings.h"
#include "resources/SettingsRecord.h"

// Gives the same stored bytes to two readers, readSettingsRecord and Settings::fromRecord, and
// traps when they disagree: both must reject the record, or both accept it with the same server
// address. A ResourceError counts as a rejection, and no other exception type is caught.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray stored(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<quarnel::SettingsFields> fields = quarnel::readSettingsRecord(stored);
    try {
        const quarnel::Settings settings = quarnel::Settings::fromRecord(stored, 0.0);
        if (!fields || settings.serverAddress != fields->serverAddress) {
            __builtin_trap();  // the two readers must agree
        }
    } catch (const quarnel::ResourceError&) {
        if (fields) {
            __builtin_trap();
        }
    }
    return 0;
}
