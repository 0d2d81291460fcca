/*
 * Serves launcher texts from a string table that is parsed once and kept until the process bundle
 * changes; a mutex guards this cache.
 */
#include "resources/LoadStr.h"

#include <memory>
#include <mutex>

#include "resources/ProcessBundle.h"
#include "resources/StringTable.h"

namespace quarnel {

QString LoadStr(int id) {
    // The table is read once per process bundle and kept.
    static std::mutex mutex;
    static std::shared_ptr<const ResourceBundle> readFrom;
    static StringTable table;

    std::lock_guard lock(mutex);
    std::shared_ptr<const ResourceBundle> bundle = processBundle();
    // Compares pointers, not contents. Holding the old bundle in readFrom keeps its address from
    // being reused by a new one.
    if (bundle != readFrom) {
        readFrom = bundle;
        table = {};
        if (const ResourceEntry* entry = bundle->findStringTable()) {
            if (std::optional<QByteArray> bytes = bundle->load(*entry)) {
                table = StringTable::fromResource(*bytes).value_or(StringTable{});
            }
        }
    }
    return table.value(id);
}

}  // namespace quarnel
