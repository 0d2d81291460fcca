#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnel {

// The operator's Ed25519 public key: the key a launcher checks the update list against.
// Its text form is one line, "ed25519 " followed by the base64 of the 32 key bytes; that is what
// quarnel-publish --keygen prints, what the launcher's bundle holds and what files.xml.sig names.
struct UpdateKey {
    static constexpr std::size_t size = 32;
    static constexpr std::size_t signatureSize = 64;
    static constexpr std::string_view algorithm = "ed25519";

    std::array<std::uint8_t, size> bytes{};

    // The text form; white space (a line end) around it is allowed, nothing else. Nothing when the
    // text is not a well-formed key.
    static std::optional<UpdateKey> fromText(std::string_view text);
    std::string text() const;

    // True when `signature` is this key's Ed25519 signature of exactly `message`.
    bool verify(std::string_view message, std::span<const std::uint8_t> signature) const;

    friend bool operator==(const UpdateKey&, const UpdateKey&) = default;
};

}  // namespace quarnel
