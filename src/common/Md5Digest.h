#pragma once

#include <array>
#include <cstdint>

namespace quarnel {

// The 16 bytes of an MD5 digest: how the update list names a file's content.
using Md5Digest = std::array<std::uint8_t, 16>;

}  // namespace quarnel
