#include "publish/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "publish/PublishError.h"

namespace quarnel {

namespace {

mode_t newFileMode() {
    // umask can only be read by setting it; restore it at once.
    static const mode_t mode = [] {
        mode_t mask = ::umask(022);
        ::umask(mask);
        // A umask of 022 gives 0644. The static runs this once, so a later umask change has no
        // effect here.
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
    std::string pattern = target_.string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp fills in the X characters in place, so it needs a writable, terminated copy of the
    // name.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw PublishError(
            systemFailure("cannot create a temporary file for", target_.string(), errno));
    }
    fd_.reset(fd);
    temp_ = name.data();
    // mkostemp creates the file with mode 0600, so the usual mode has to be set afterwards.
    if (::fchmod(fd, newFileMode()) != 0) {
        // A throwing constructor gets no destructor call, so the temporary file is removed here,
        // after errno is saved.
        int e = errno;
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        throw PublishError(systemFailure("cannot set the permissions of", temp_.string(), e));
    }
}

AtomicFile::~AtomicFile() {
    if (!committed_) {
        fd_.reset();
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
}

void AtomicFile::write(std::string_view bytes) {
    write(bytes.data(), bytes.size());
}

void AtomicFile::write(const char* data, size_t len) {
    while (len > 0) {
        ssize_t put = ::write(fd_.get(), data, len);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PublishError(systemFailure("cannot write", temp_.string(), errno));
        }
        // A write may take only part: 4 of 10 bytes leaves 6 for the next round.
        data += put;
        len -= static_cast<size_t>(put);
        written_ += static_cast<uint64_t>(put);
    }
}

void AtomicFile::commit() {
    keepValidatorsMoving();
    int fd = fd_.release();
    if (::close(fd) != 0) {
        throw PublishError(systemFailure("cannot write", temp_.string(), errno));
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        throw PublishError(
            systemFailure("cannot move the new file into place at", target_.string(), errno));
    }
    committed_ = true;
}

void AtomicFile::keepValidatorsMoving() {
    // Web servers derive their validators from the file's size and its modification time in
    // whole seconds (nginx's ETag "mtime-size", Last-Modified); a second write within the same
    // second with the same size would keep them, and a client holding the first file would be
    // told 304 for good. The new file's time is set a second past the old one's when it is not
    // already later.
    struct stat old {};
    struct stat fresh {};
    if (::stat(target_.c_str(), &old) != 0 || ::fstat(fd_.get(), &fresh) != 0 ||
        fresh.st_mtim.tv_sec > old.st_mtim.tv_sec) {
        return;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {old.st_mtim.tv_sec + 1, 0}};
    if (::futimens(fd_.get(), times) != 0) {
        throw PublishError(
            systemFailure("cannot set the modification time of", temp_.string(), errno));
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    AtomicFile f(path);
    f.write(bytes);
    f.commit();
}

bool fileHolds(const std::filesystem::path& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) != bytes.size()) {
        return false;
    }
    // The extra byte exposes growth: for 10 expected bytes the buffer holds 11, and reading 11
    // exceeds what is left.
    std::vector<char> buffer(std::min<size_t>(bytes.size(), size_t{1} << 20) + 1);
    size_t at = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            // A file cut short since fstat ends with at below the size and counts as different.
            return at == bytes.size();
        }
        const auto n = static_cast<size_t>(got);
        if (n > bytes.size() - at ||
            bytes.compare(at, n, std::string_view(buffer.data(), n)) != 0) {
            return false;  // grew since fstat, or differs
        }
        at += n;
    }
}

bool writeFileIfChanged(const std::filesystem::path& path, std::string_view bytes) {
    if (fileHolds(path, bytes)) {
        return false;
    }
    writeFileAtomically(path, bytes);
    return true;
}

}  // namespace quarnel
