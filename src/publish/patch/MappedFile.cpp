/*
 * Maps a file into memory for reading and ties the mapping to the object's lifetime through a
 * unique_ptr whose deleter carries the length that munmap needs.
 */
#include "publish/patch/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/UniqueFd.h"
#include "publish/PublishError.h"

namespace quarnel {

void MappedFile::Unmap::operator()(void* address) const {
    if (address && length > 0) {
        ::munmap(address, length);
    }
}

MappedFile::MappedFile(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        throw PublishError(systemFailure("cannot read", file.string(), errno));
    }
    const auto length = static_cast<std::size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty file keeps the null region with length 0.
    if (length == 0) {
        return;  // nothing to map: the empty view
    }
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (address == MAP_FAILED) {
        throw PublishError(systemFailure("cannot map", file.string(), errno));
    }
    // The mapping stays valid after the descriptor closes at the end of the constructor.
    region_ = std::unique_ptr<void, Unmap>(address, Unmap{length});
}

}  // namespace quarnel
