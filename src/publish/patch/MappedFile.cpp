/*
 * Opens a file, takes its length from fstat and hands descriptor and length to the region, which
 * keeps the mapping; a failure to open, measure or map becomes a PublishError built from errno.
 */
#include "publish/patch/MappedFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/UniqueFd.h"
#include "publish/PublishError.h"

namespace quarnel {

MappedFile::MappedFile(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        throw PublishError(systemFailure("cannot read", file.string(), errno));
    }
    // An empty file maps nothing: the empty view.
    if (!region_.map(fd.get(), static_cast<std::size_t>(st.st_size), false)) {
        throw PublishError(systemFailure("cannot map", file.string(), errno));
    }
}

}  // namespace quarnel
