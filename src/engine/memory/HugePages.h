#pragma once

#include <cstddef>

namespace quarnel {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages
// (transparent huge pages, which kernels commonly give only where asked): a buffer of many
// megabytes touched for the first time then costs a few page faults instead of one per 4 KiB,
// which on virtual machines is most of the time of reading the update list. Call it before the
// buffer is first written. Buffers smaller than 2 MiB, and kernels without huge pages, are left
// as they are.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace quarnel
