#include "engine/transfer/BatchLimits.h"

#include <algorithm>

namespace quarnel {

namespace {

// Compressed bytes handed to the workers and not yet written: per thread of the budget, within
// these bounds (one entry always goes).
constexpr std::size_t bytesPerThread = 3u << 19;  // 1.5 MiB
constexpr std::size_t leastBytes = 12u << 20;
constexpr std::size_t mostBytes = 24u << 20;
// Entries handed to the workers and not yet written, at most: each holds an open temporary file,
// and a batch of tiny files would otherwise run the process out of file descriptors.
constexpr std::size_t entryLimit = 64;
// Block workers of one entry, at most (see BlockReceiver).
constexpr unsigned maxBlockWorkers = 4;
// A batch entry of at least this much bzip2 (a few blocks) is decoded block by block.
constexpr std::size_t blockEntryBytes = 1u << 20;

}  // namespace

ParallelEntries::Limits batchLimits(unsigned budget) {
    budget = std::max(1u, budget);
    ParallelEntries::Limits limits;
    limits.bytes = std::clamp(bytesPerThread * budget, leastBytes, mostBytes);
    limits.entries = entryLimit;
    limits.blockEntryBytes = blockEntryBytes;
    limits.blockWorkers = std::clamp(budget, 2u, maxBlockWorkers);
    // Enough block-decoded entries to give every thread a block: the last in a batch would
    // otherwise leave all but a few threads idle while its blocks are decoded.
    limits.blockEntries = std::max(1u, (budget + limits.blockWorkers - 1) / limits.blockWorkers);
    return limits;
}

}  // namespace quarnel
