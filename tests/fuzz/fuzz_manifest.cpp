// readManifest on arbitrary bytes: it must accept, reject with a message, or throw EngineError,
// and every path it accepts must stay inside the game folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "EngineError.h"
#include "ManifestPath.h"
#include "readManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel;
    FileSet set;
    File self;
    try {
        const bool ok = readManifest(std::string_view(reinterpret_cast<const char*>(data), size),
                                     set, self, [](const QString&, const QString&, MessageIcon) {});
        if (ok) {
            for (const File& entry : set) {
                if (!isSafeManifestPath(entry.path)) {
                    std::abort();
                }
            }
            if (!self.path.isEmpty() && !isSafeManifestPath(self.path)) {
                std::abort();
            }
        }
    } catch (const EngineError&) {
        // A malformed hash or timestamp.
    }
    return 0;
}
