#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/transfer/FileReceiver.h"

namespace quarnel {

// Hands `data` after its first byte to `receiver` in pieces of 1 to 64 bytes (the first byte's
// low six bits pick the size), as a transfer would, until the receiver stops it.
inline void feedInPieces(FileReceiver& receiver, const std::uint8_t* data, std::size_t size) {
    const std::size_t piece = size ? (data[0] % 64) + 1 : 1;
    std::size_t at = size ? 1 : 0;
    while (at < size) {
        const std::size_t n = std::min(piece, size - at);
        if (receiver.receive(reinterpret_cast<const char*>(data) + at, n) != n) {
            break;
        }
        at += n;
    }
}

}  // namespace quarnel
