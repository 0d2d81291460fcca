/*
 * Reads a file into memory in full and replaces one by way of a ".part" file beside it. That name
 * is fixed for each target, so two writers of the same target must not run at once.
 */
#include "engine/record/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "common/DurableFile.h"
#include "common/UniqueFd.h"
#include "engine/memory/HugePages.h"

namespace quarnel {

bool readWholeFile(int fd, std::string& out, off_t maxBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        return false;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    // Comes between reserve and resize because resize fills the buffer with zeros, which already
    // touches its pages.
    adviseHugePages(out.data(), out.capacity());
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before the size fstat gave, so it shrank meanwhile.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void removeWholeFile(const std::string& target) {
    ::unlink(target.c_str());
    removeLeftoverPart(target);
}

void removeLeftoverPart(const std::string& target) {
    ::unlink((target + ".part").c_str());
}

bool replaceWholeFile(const std::string& target, std::initializer_list<std::string_view> parts) {
    const std::string temp = target + ".part";
    {
        // The inner block closes the descriptor before the rename. O_TRUNC empties a leftover part
        // file, so no old bytes stay behind a shorter text.
        const UniqueFd out(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!out.valid()) {
            return false;
        }
        for (const std::string_view part : parts) {
            if (!writeAll(out.get(), part)) {
                ::unlink(temp.c_str());
                return false;
            }
        }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace quarnel
