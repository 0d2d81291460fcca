/*
 * Collects a body chunk by chunk, refusing whole any chunk that would pass the limit.
 */
#include "engine/transfer/BodyInMemory.h"

namespace quarnel {

std::size_t BodyInMemory::take(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<BodyInMemory*>(user);
    const std::size_t n = size * count;
    return body.guard.run([&]() -> std::size_t {
        // Exactly `limit` bytes still fit.
        if (body.bytes.size() + n > body.limit) {
            body.tooLarge = true;
            return 0;
        }
        body.bytes.append(data, n);
        return n;
    });
}

}  // namespace quarnel
