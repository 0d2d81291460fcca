// readManifest on arbitrary bytes: it must accept or fail with a message (never throw),
// every path it accepts must stay inside the game folder, and the quick reading of the plain
// form, whole or cut into ranges, must give exactly what the XML parser gives (result,
// messages, entries).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ManifestPath.h"
#include "engine/failure/EngineError.h"
#include "engine/failure/failureBoxes.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/manifest/readManifest.h"
#include "pool/WorkerPool.h"

namespace {

using namespace quarnel;

// `parts`: 0 the XML parser only, otherwise the quick reading cut into that many ranges.
std::string readWith(std::string_view bytes, unsigned parts) {
    static WorkerPool pool;
    FileSet set;
    File self;
    std::string out;
    const auto show = [&](const QString& t, const QString& c, MessageIcon) {
        out += "box " + c.toStdString() + ": " + t.toStdString() + "\n";
    };
    // Nothing may escape the reading: a malformed hash or timestamp is a failure like the others.
    const Notices notices = [&](const Failure& notice) {
        for (const MessageBoxText& box : failureBoxes(notice, nullptr)) {
            show(box.text, box.caption, box.icon);
        }
    };
    const Outcome<void> read = parts == 0
                                   ? readManifestWithTree(bytes, set, self, notices)
                                   : readManifestInParts(bytes, parts, set, self, notices, &pool);
    if (!read) {
        notices(read.failure());
    }
    const bool ok = static_cast<bool>(read);
    out += ok ? "accepted\n" : "rejected\n";
    const auto line = [&](const char* kind, const File& f) {
        out += std::string(kind) + " " + f.path.toStdString() + " " +
               hashToHex(f.hash).toStdString() + " " + std::to_string(f.size) + " " +
               std::to_string(f.timestamp) + (f.critical ? " critical" : "") +
               (f.once ? " once" : "") + "\n";
    };
    if (ok) {
        for (const File& entry : set) {
            if (!isSafeManifestPath(entry.path)) {
                std::abort();
            }
            line("entry", entry);
        }
        if (!self.path.isEmpty() && !isSafeManifestPath(self.path)) {
            std::abort();
        }
        line("self", self);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string tree = readWith(bytes, 0);
    // One range, and two or three cut wherever a '<' falls.
    if (readWith(bytes, 1) != tree || readWith(bytes, 2 + size % 2) != tree) {
        std::abort();
    }
    return 0;
}
