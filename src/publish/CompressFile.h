#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>

#include <sys/stat.h>

#include "common/Md5Digest.h"

namespace quarnel {

class Bzip2Pieces;

struct CompressedFile {
    Md5Digest md5{};  // of the source
    uint64_t sourceSize = 0;
    uint64_t compressedSize = 0;
};

// Compresses `source` into one complete bzip2 stream (block size 9) at `target`, streaming in
// 1 MiB pieces, and computes the MD5 of the source in the same pass. The target is replaced only
// once it is complete. `expected` is the source's state when the game folder was scanned: a file
// that changed meanwhile is an error, so the published digest always belongs to the scanned file.
// `progress` (optional) grows by the source bytes read. With `parallel`, a file of at least
// kParallelFrom bytes is compressed on every thread of its pool (ParallelBzip2): the stream is
// still one ordinary stream of block size 9, its blocks cut where libbz2 alone might cut them
// a little differently. Smaller files are compressed on the calling thread. Throws PublishError.
CompressedFile compressFile(const std::filesystem::path& source,
                            const std::filesystem::path& target, const struct stat& expected,
                            std::atomic<uint64_t>* progress = nullptr,
                            Bzip2Pieces* parallel = nullptr);

// What compressFile() would give for `source`, the stream counted and not kept anywhere: the
// same digest and, for the same pool or none, the same compressed length (the output does not
// depend on timing). Throws PublishError.
CompressedFile measureCompression(const std::filesystem::path& source, const struct stat& expected,
                                  std::atomic<uint64_t>* progress = nullptr,
                                  Bzip2Pieces* parallel = nullptr);

// Files from this size on are compressed in pieces when a pool is given: two blocks.
constexpr uint64_t kParallelFrom = 2 * 900000;

}  // namespace quarnel
