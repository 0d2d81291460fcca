#pragma once

#include <cstdint>

namespace quarnel {

// A place between two blocks of a bzip2 stream up to which it has been decoded and written: the
// bit where the next block's magic begins, the output written before it, the combined CRC of the
// blocks before it and the stream's level digit. A decoder resumed there is fed the stream's
// bytes from the byte holding `bit` on; the output's first `written` bytes are kept (and
// digested first). Kept in a resume record (ResumeRecord) and used by the block decoder.
struct StreamCheckpoint {
    // The bits of a stream's header ("BZh" and the level digit): no checkpoint lies before it.
    static constexpr std::uint64_t headerBits = 32;

    std::uint64_t bit = 0;
    std::uint64_t written = 0;
    std::uint32_t combinedCrc = 0;
    char level = '9';
    bool operator==(const StreamCheckpoint&) const = default;
};

}  // namespace quarnel
