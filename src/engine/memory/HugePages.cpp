#include "engine/memory/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace quarnel {

namespace {

constexpr std::uintptr_t hugePage = 2 * 1024 * 1024;

}  // namespace

void adviseHugePages(void* data, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (begin + bytes) & ~(hugePage - 1);
    if (first < end) {
        // Advice only: where the kernel refuses, the buffer works as before.
        static_cast<void>(::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE));
    }
}

}  // namespace quarnel
