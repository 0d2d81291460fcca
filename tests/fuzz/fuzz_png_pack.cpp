// Fuzzes the image pack reader: the input as a stored pack, and the input as a payload sealed
// with its own digest, so that the entry table walk is reached past the check; then the PNG
// stream walker at every entry.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "common/Sha1.h"
#include "resources/PngPackFormat.h"
#include "resources/PngStream.h"

namespace {

void read(const QByteArray& stored) {
    QByteArray payload;
    std::vector<quarnel::TEntry> entries;
    if (quarnel::unpackPngPack(stored, payload, entries)) {
        for (const quarnel::TEntry& entry : entries) {
            (void)quarnel::pngStreamLength(payload, entry.offset);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    read(input);

    QByteArray sealed = input;
    const QByteArray digest = quarnel::sha1(input);
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        sealed[i] = static_cast<char>(sealed[i] ^ digest[i % 20]);
    }
    read(sealed + digest);
    return 0;
}
