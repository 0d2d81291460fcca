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
// prefix), long-distance matching, the content size and checksum in the frame, made with
// patchParameters (the window, the level, libzstd's one worker). About one processor's work; the
// publisher runs several side by side. None when either side is beyond patchSizeLimit. Throws
// PublishError when libzstd fails.
std::optional<std::string> makePatch(std::string_view from, std::string_view to, int level);

}  // namespace quarnel
