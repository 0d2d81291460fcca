/*
 * Switches an entry between its two streams by swapping the two sizes; fetchZstd records which one
 * `size` describes, so repeating either call changes nothing.
 */
#include "engine/zstd/ZstdChoice.h"

#include <utility>

namespace quarnel {

void preferZstd(File& entry) {
    if (!entry.fetchZstd && entry.zstdSize > 0 && entry.length >= 0) {
        std::swap(entry.size, entry.zstdSize);
        entry.fetchZstd = true;
    }
}

void fallBackToBzip2(File& entry) {
    if (entry.fetchZstd) {
        std::swap(entry.size, entry.zstdSize);
        entry.fetchZstd = false;
    }
}

const char* fetchSuffix(const File& entry) {
    return entry.fetchZstd ? ".zst" : ".bz2";
}

}  // namespace quarnel
