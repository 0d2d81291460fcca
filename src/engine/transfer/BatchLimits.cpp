#include "engine/transfer/BatchLimits.h"

#include <algorithm>

namespace quarnel {

namespace {

// Compressed bytes handed to the workers and not yet written: per thread of the budget, within
// these bounds (one entry always goes).
constexpr std::size_t bytesPerThread = 1u << 20;
constexpr std::size_t leastBytes = 12u << 20;
constexpr std::size_t mostBytes = 16u << 20;
// Entries handed to the workers and not yet written, at most: each holds an open temporary file,
// and a batch of tiny files would otherwise run the process out of file descriptors.
constexpr std::size_t entryLimit = 64;
// Block workers of one entry: each holds a decoder (4.5 MB at level 9) and 1 MiB of kept output,
// so several entries of two workers each stay within the memory goal where entries of four did
// not (a batch of three 8.9 MB entries on fifteen threads: 64 MiB against 111 MiB).
constexpr unsigned blockWorkers = 2;
// A batch entry of at least this much bzip2 (a few blocks) is decoded block by block.
constexpr std::size_t blockEntryBytes = 1u << 20;

}  // namespace

ParallelEntries::Limits batchLimits(unsigned budget) {
    budget = std::max(1u, budget);
    ParallelEntries::Limits limits;
    limits.bytes = std::clamp(bytesPerThread * budget, leastBytes, mostBytes);
    limits.entries = entryLimit;
    limits.blockEntryBytes = blockEntryBytes;
    limits.blockWorkers = blockWorkers;
    // One block-decoded entry per four threads: the others decode entries whole meanwhile.
    limits.blockEntries = std::max(1u, budget / 4);
    return limits;
}

}  // namespace quarnel
