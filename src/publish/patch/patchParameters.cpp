/*
 * Derives libzstd's settings from the two sizes and clamps them to what the linked library
 * supports.
 */
#include "publish/patch/patchParameters.h"

#include <zstd.h>

#include <algorithm>
#include <bit>

namespace quarnel {

PatchParameters patchParameters(std::uint64_t fromSize, std::uint64_t toSize, int level) {
    PatchParameters parameters;
    parameters.level = std::clamp(level, ZSTD_minCLevel(), ZSTD_maxCLevel());
    const std::uint64_t both = fromSize + toSize;
    // The smallest power of two that covers both: 1000 + 1000 gives bit_width(1999) = 11, a window
    // of 2048 bytes.
    const int needed = both > 1 ? static_cast<int>(std::bit_width(both - 1)) : 0;
    const ZSTD_bounds window = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    parameters.windowLog = std::clamp(needed, window.lowerBound, window.upperBound);
    const ZSTD_bounds workers = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
    parameters.workers = !ZSTD_isError(workers.error) && workers.upperBound >= 1 ? 1 : 0;
    return parameters;
}

}  // namespace quarnel
