#pragma once

#include <cstddef>
#include <optional>

#include "common/Md5Digest.h"

namespace quarnel {

class WorkerPool;

// The MD5 digest of the content of `size` bytes that are exactly one whole bzip2 stream, its
// blocks decoded side by side by tasks of `pool` (the fast block decoder), the content digested
// in order. Nothing when the bytes are not plainly one intact stream and nothing after it: a
// block the fast decoder declines (damage, an old randomised block, a CRC that differs), a magic
// inside a block's bits, a combined CRC that differs, bytes after the stream. The caller then
// decodes them with libbz2, which says what is wrong. A task that is ahead keeps at most 1 MiB of
// content and waits for its turn; memory is bounded by the pool's budget whatever a block holds.
// Throws std::bad_alloc when a decoder cannot get memory.
std::optional<Md5Digest> blockParallelDigest(const unsigned char* data, std::size_t size,
                                             WorkerPool& pool);

}  // namespace quarnel
