#pragma once

#include <cstddef>
#include <string>

#include "engine/transfer/CallbackGuard.h"

namespace quarnel {

// A small answer's body kept in memory (a signature, the patch list): at most `limit` bytes; a
// longer body stops the transfer and sets `tooLarge`. What the callback throws is kept in
// `guard`, for the step to rethrow once the transfer has returned.
struct BodyInMemory {
    explicit BodyInMemory(std::size_t bytesAtMost) : limit(bytesAtMost) {}

    // libcurl's write callback; `body` is the BodyInMemory.
    static std::size_t take(char* data, std::size_t size, std::size_t count, void* body);

    std::string bytes;
    std::size_t limit = 0;
    bool tooLarge = false;
    CallbackGuard guard;
};

}  // namespace quarnel
