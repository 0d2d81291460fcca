// files.xml.sig and the public key text come from outside: whatever the bytes, reading them stays
// inside them, and what reads back writes out to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signing/ManifestSignature.h"
#include "signing/UpdateKey.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto signature = quarnel::ManifestSignature::parse(text)) {
        const std::string again = signature->serialize();
        const auto reparsed = quarnel::ManifestSignature::parse(again);
        if (!reparsed || reparsed->serialize() != again) {
            std::abort();
        }
        // A check with a key the file names runs the verification on fuzzer-chosen bytes.
        quarnel::checkManifestSignature(text, std::string(again), signature->lines.front().key);
    }
    if (const auto key = quarnel::UpdateKey::fromText(text)) {
        if (quarnel::UpdateKey::fromText(key->text()) != key) {
            std::abort();
        }
    }
    return 0;
}
