#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

// CRC-32 as used by zlib and PNG (reflected polynomial 0xEDB88320). Pass the previous result as
// `crc` to continue over several blocks; start with 0.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace quarnel
