// What the publisher hands libzstd for a patch: a window that holds both versions and no more,
// libzstd's levels, and its worker.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>

#include "publish/patch/makePatch.h"
#include "publish/patch/patchParameters.h"

namespace {

using quarnel::patchParameters;

TEST(PatchParameters, TheWindowIsTheSmallestThatHoldsBothVersions) {
    constexpr std::uint64_t mib = 1 << 20;
    struct Case {
        std::uint64_t from, to;
        int windowLog;
    };
    const Case cases[] = {
        {0, 0, 10},  // libzstd's smallest window
        {300, 5000, 13},
        {16 * mib, 16 * mib, 25},                                // exactly a power of two
        {16 * mib, 16 * mib + 1, 26},                            // one byte past it
        {64 * mib, 64 * mib + 335540, 28},                       // the 64 MiB benchmark pair
        {256 * mib, 3 * mib, 29},                                // a file cut down
        {0, 700 * mib, 30},                                      // a file from nothing
        {quarnel::patchSizeLimit, quarnel::patchSizeLimit, 31},  // the largest pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_EQ(patchParameters(c.from, c.to, 19).windowLog, c.windowLog);
    }
}

TEST(PatchParameters, LevelsAreLibzstdsAndOneWorkerMakesThePatch) {
    EXPECT_EQ(patchParameters(1, 1, 19).level, 19);
    EXPECT_EQ(patchParameters(1, 1, 99).level, ZSTD_maxCLevel());
    EXPECT_EQ(patchParameters(1, 1, -1000000).level, ZSTD_minCLevel());
    // One worker, not more: the publisher runs one patch per thread.
    const ZSTD_bounds workers = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
    EXPECT_EQ(patchParameters(1, 1, 19).workers, workers.upperBound >= 1 ? 1 : 0);
}

}  // namespace
