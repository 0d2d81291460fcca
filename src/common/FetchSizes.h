#pragma once

#include <cstdint>

#include "common/ManifestFormat.h"

namespace quarnel {

// The sizes by which the launcher chooses how it asks for an entry, by the length of its bzip2
// stream; the publisher cuts its pack files by them, so that a pack is fetched as a batch is.

// Entries larger than this are fetched by a request of their own (9 MiB).
inline constexpr std::int64_t singleFetchThreshold = manifest::wholeFetchSize;
// A batch is sent once its summed size passes this (18 MiB).
inline constexpr std::int64_t batchLimit = 18LL * 1024 * 1024;

// Entries of a batch over this size (of their bzip2 stream) come before the smaller ones: the
// blocks of a large entry are decoded as they arrive, and what is left of them when its last
// byte comes takes a while, so one received last would keep the job waiting well after the
// transfer; the decoding of small entries keeps up with their bytes.
inline constexpr std::int64_t slowBatchEntry = 1024 * 1024;

}  // namespace quarnel
