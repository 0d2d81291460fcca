#pragma once

#include <cstdint>
#include <filesystem>

#include "common/Md5Digest.h"

namespace quarnel {

// How the .zst files are made: libzstd's level (1 to 22) and, when not 0, the log2 of the
// long-distance window (long-distance matching on, the window that large).
struct ZstdSettings {
    int level = 19;
    int longWindow = 0;
};

// Compresses `source` into one zstd frame at `target` (replaced only once complete), with the
// content size and a checksum in the frame. The source must still have the digest `expected`
// (the one files.xml lists): a file that changed since it was digested is an error. Returns the
// frame's length. Throws PublishError.
uint64_t compressZstd(const std::filesystem::path& source, const std::filesystem::path& target,
                      const Md5Digest& expected, const ZstdSettings& settings);

}  // namespace quarnel
