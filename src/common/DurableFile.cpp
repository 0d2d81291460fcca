#include "common/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/UniqueFd.h"

namespace quarnel {

bool writeAll(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// The folder part of `target` ("." when it has none) and its last part.
std::pair<std::string, std::string> split(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) {
        return {std::string("."), target};
    }
    return {slash == 0 ? std::string("/") : target.substr(0, slash), target.substr(slash + 1)};
}

// The folder `path`; beneath `base` (when `path` lies in it) one part at a time, no link
// followed.
UniqueFd openFolderBeneath(const std::string& path, const std::string& base) {
    std::string trimmed = base;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    if (trimmed.empty() || path.compare(0, trimmed.size(), trimmed) != 0 ||
        (path.size() > trimmed.size() && path[trimmed.size()] != '/' && trimmed != "/")) {
        return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    UniqueFd folder(::open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = trimmed.size();
    while (folder && start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            errno = EXDEV;
            return UniqueFd();
        }
        folder = UniqueFd(
            ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

}  // namespace

bool replaceFileDurably(const std::string& target, std::string_view bytes,
                        const std::string& base) {
    const auto [folderPath, name] = split(target);
    const UniqueFd folder = openFolderBeneath(folderPath, base);
    if (!folder) {
        return false;
    }
    const std::string temp = name + ".part";
    // Whatever a killed run or someone else left under the temporary name goes first: the file
    // written is always a fresh one of this process, never a link's target or a hard link.
    if (::unlinkat(folder.get(), temp.c_str(), 0) != 0 && errno != ENOENT) {
        return false;
    }
    int error = 0;
    {
        const UniqueFd out(::openat(folder.get(), temp.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out) {
            return false;
        }
        if (!writeAll(out.get(), bytes) || ::fsync(out.get()) != 0) {
            error = errno;
        }
    }
    if (error == 0 && ::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(folder.get(), temp.c_str(), 0);
        errno = error;
        return false;
    }
    // The rename itself: a cut after this returns finds the new file. A folder that cannot be
    // synced (some network file systems) leaves at worst the old file after a cut.
    ::fsync(folder.get());
    return true;
}

bool createMarkFile(const std::string& target, const std::string& base) {
    const auto [folderPath, name] = split(target);
    const UniqueFd folder = openFolderBeneath(folderPath, base);
    if (!folder) {
        return false;
    }
    const UniqueFd mark(
        ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    return mark.valid();
}

int readSmallFile(const std::string& path, std::string& out, std::size_t maxBytes) {
    out.clear();
    const UniqueFd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in) {
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const std::size_t wanted = std::min(maxBytes, static_cast<std::size_t>(st.st_size));
    out.resize(wanted);
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t n = ::read(in.get(), out.data() + done, wanted - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return 1;
}

bool syncFileSystem(int folderFd) {
    return ::syncfs(folderFd) == 0;
}

}  // namespace quarnel
