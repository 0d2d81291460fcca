#pragma once

#include "engine/transfer/ParallelEntries.h"

namespace quarnel {

// How much of a batch answer is in flight on the workers for a pool of `budget` threads: enough
// entries and compressed bytes that every thread has an entry or a block to decode, and large
// entries decoded block by block several at a time (one per four threads), each on two threads.
// Memory grows with the budget and stays bounded: 1 MiB of compressed data per thread, at least
// 12 MiB and at most 16 MiB, and 64 entries (each holding an open file) in flight
// (docs/performance.md, "Batch answers are decoded on every core").
ParallelEntries::Limits batchLimits(unsigned budget);

}  // namespace quarnel
