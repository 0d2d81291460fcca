#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// The largest file (old or new) a patch is made for: libzstd's window must reach from the end of
// the new content back to the start of the old one.
inline constexpr std::uint64_t patchSizeLimit = 1ULL << 30;

// A patch that turns `from` into `to`: one zstd frame with `from` as its reference (libzstd's
// prefix), a window covering both, long-distance matching, the content size and checksum in the
// frame, at `level`. One thread; the publisher runs several side by side. None when either side
// is beyond patchSizeLimit. Throws PublishError when libzstd fails.
std::optional<std::string> makePatch(std::string_view from, std::string_view to, int level);

}  // namespace quarnel
