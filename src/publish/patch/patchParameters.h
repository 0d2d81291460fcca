#pragma once

#include <cstdint>

namespace quarnel {

// How one patch frame is made: what libzstd is given besides the two versions.
struct PatchParameters {
    int level = 0;
    // The smallest window that holds the old version and the new one together, so that the end of
    // the new content still reaches the start of the old; within libzstd's bounds.
    int windowLog = 0;
    // libzstd's workers for the frame: 1 where libzstd has them, else 0. With one worker the
    // long-distance matches are found over a whole job ahead of the block search (as
    // `zstd --patch-from` does); without, they are found block by block, and a reference larger
    // than the block search's reach loses matches at the start and after every change. The
    // calling thread only hands the input over and waits: a patch still takes about one
    // processor, and the publisher runs several side by side.
    int workers = 0;
};

// The parameters for a patch from `fromSize` bytes to `toSize` bytes at `level` (clamped to
// libzstd's levels). Both sizes at most patchSizeLimit.
PatchParameters patchParameters(std::uint64_t fromSize, std::uint64_t toSize, int level);

}  // namespace quarnel
