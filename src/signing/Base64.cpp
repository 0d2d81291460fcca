/*
 * Converts between bytes and base64 text, with both directions sharing one bit order: three bytes
 * form a 24-bit number that is cut into four 6-bit digits, highest first. The encoder turns digits
 * into characters through a table, and the decoder reverses that with range checks. The decoder
 * gives up at the first thing the encoder would not have written, so decoding a text and encoding
 * the result returns the same text.
 */
#include "signing/Base64.h"

namespace quarnel {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the digit 0 to 63, or -1 for any other character, '=' included; that is how padding in a
// wrong place gets refused.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        // Only the last group may be padded. An '=' elsewhere, as in "A===", still reaches valueOf
        // and fails there.
        if (last && text[i + 3] == '=') {
            padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int d = 0;
            if (k < 4 - padding) {
                d = valueOf(text[i + static_cast<std::size_t>(k)]);
                if (d < 0) {
                    return std::nullopt;
                }
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (padding == 2) {
            // One byte fills 8 of the 12 bits in two digits, and the other four must be zero.
            // "TQ==" gives 0x4D, while "TR==" leaves 0x1000 here and is refused.
            if ((v & 0xFFFF) != 0) {
                return std::nullopt;
            }
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (padding == 1) {
            if ((v & 0xFF) != 0) {
                return std::nullopt;
            }
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace quarnel
