/*
 * Maps a file with mmap and keeps the length that munmap needs in the pointer's deleter.
 */
#include "engine/memory/MappedRegion.h"

#include <sys/mman.h>

namespace quarnel {

void MappedRegion::Unmap::operator()(void* address) const {
    ::munmap(address, length);
}

bool MappedRegion::map(int fd, std::size_t length, bool writable, bool populate) {
    // The old mapping goes first, so a failed or zero-length call leaves the region empty.
    region_.reset();
    if (length == 0) {
        return true;
    }
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    const int flags = (writable ? MAP_SHARED : MAP_PRIVATE) | (populate ? MAP_POPULATE : 0);
    void* address = ::mmap(nullptr, length, protection, flags, fd, 0);
    // mmap signals failure with MAP_FAILED, not null.
    if (address == MAP_FAILED) {
        return false;
    }
    region_ = std::unique_ptr<void, Unmap>(address, Unmap{length});
    return true;
}

}  // namespace quarnel
