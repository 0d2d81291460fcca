#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signing/UpdateKey.h"

namespace quarnel {

// files.xml.sig: detached Ed25519 signatures of the exact bytes of files.xml. Text, lines ended
// by LF (CR LF is accepted):
//
//   quarnel-signature 1
//   ed25519 <public key, base64 of 32 bytes> <signature, base64 of 64 bytes>
//
// One signature line per signing key (more than one while an operator moves to a new key), no two
// for the same key. The key on a line only names which key made that signature: a launcher checks
// the line of its own built-in key and never trusts a key because the file names it.
struct ManifestSignature {
    struct Line {
        UpdateKey key;
        std::array<std::uint8_t, UpdateKey::signatureSize> signature{};
    };
    std::vector<Line> lines;

    static constexpr std::string_view header = "quarnel-signature 1";
    // A larger file is not a signature file.
    static constexpr std::size_t maxSize = 64 * 1024;

    // Reads the text; nothing when it is not exactly the format above (unknown header or version,
    // a line that is not a whole key and a whole signature, a missing last line end, a key named
    // twice, no signature line). `problem` then receives a short reason.
    static std::optional<ManifestSignature> parse(std::string_view text,
                                                  std::string* problem = nullptr);
    std::string serialize() const;

    // The line that `key` made, or null.
    const Line* lineOf(const UpdateKey& key) const;
};

// How a launcher's check of the update list came out.
enum class SignatureCheck {
    Valid,      // the file has a line of the launcher's key that verifies these exact bytes
    Missing,    // there is no signature file
    Malformed,  // the signature file is not in the format (a truncated one among them)
    OtherKey,   // the file has no line of the launcher's key
    Mismatch,   // the line of the launcher's key does not verify these bytes
};

// Checks `manifest` (the bytes of files.xml as received) against the text of files.xml.sig
// (nothing when there was none) with the launcher's key.
SignatureCheck checkManifestSignature(std::string_view manifest,
                                      const std::optional<std::string>& signatureFile,
                                      const UpdateKey& key);

// A few words for the operator: "no signature file", "signed by another key", ...
std::string describe(SignatureCheck check);

}  // namespace quarnel
