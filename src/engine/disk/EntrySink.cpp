/*
 * Takes in one file's content beside its final place and swaps it in once its MD5 matches.
 * create() or resume() opens the temporary file, append() or adopt() moves head_, the digest and
 * written_ forward together, and commit() checks the digest, sets permissions, closes and renames.
 * mark() and rollBack() go back over content already taken, after which finish() has to run before
 * commit(). An open output_ together with folder_ means the sink still owns its temporary file and
 * discard() will delete it.
 */
#include "engine/disk/EntrySink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/disk/GameDirectory.h"

namespace quarnel {

namespace {

// What one pwrite() is given at most (a short write of a large buffer is retried from there).
constexpr std::size_t writePiece = 1u << 20;

void freeDigest(EVP_MD_CTX* context) {
    EVP_MD_CTX_free(context);
}

bool looksExecutable(const unsigned char* head, std::size_t length) {
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    return (length >= 2 && head[0] == '#' && head[1] == '!') ||
           (length >= 4 && std::memcmp(head,
                                       "\x7f"
                                       "ELF",
                                       4) == 0);
}

}  // namespace

UniqueFd openTempBeside(int folderFd, const std::string& name, std::string& tempName) {
    // O_EXCL fails on any existing name, so a stale file is unlinked first. Mode 0666 is narrowed
    // by the umask, and commit() builds on the result for a new program.
    tempName = GameDirectory::tempName(name);
    ::unlinkat(folderFd, tempName.c_str(), 0);
    return UniqueFd(::openat(folderFd, tempName.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

Failure writeFailure(const QString& path, std::size_t written, std::size_t wanted, int error) {
    Failure failure{FailureKind::WriteFailed};
    failure.path = path;
    failure.written = static_cast<std::int64_t>(written);
    failure.wanted = static_cast<std::int64_t>(wanted);
    failure.systemError = error;
    return failure;
}

EntrySink::Mark::Mark() : digest_(EVP_MD_CTX_new(), &freeDigest) {
    if (!digest_) {
        throw std::bad_alloc();
    }
}

// A unique_ptr with a function pointer as deleter has no default constructor, so the deleter is
// given here even though there is no context yet.
EntrySink::EntrySink() : digest_(nullptr, &freeDigest) {}

EntrySink::EntrySink(UniqueFd output) : EntrySink() {
    output_ = std::move(output);
    startDigest();
}

EntrySink::~EntrySink() {
    discard();
}

EntrySink::EntrySink(EntrySink&& other) noexcept : EntrySink() {
    *this = std::move(other);
}

EntrySink& EntrySink::operator=(EntrySink&& other) noexcept {
    if (this != &other) {
        // This sink's own temporary file has to go before folder_ and tempName_ are replaced, as
        // they are what locates it.
        discard();
        folder_ = std::move(other.folder_);
        output_ = std::move(other.output_);
        tempName_ = std::move(other.tempName_);
        targetName_ = std::move(other.targetName_);
        bound_ = other.bound_;
        written_ = std::exchange(other.written_, 0);
        std::memcpy(head_, other.head_, sizeof head_);
        headLength_ = std::exchange(other.headLength_, 0);
        digest_ = std::move(other.digest_);
        placed_ = std::move(other.placed_);
    }
    return *this;
}

void EntrySink::startDigest() {
    // A context is missing in a new or moved-from sink; otherwise the existing one is initialised
    // again, also after digest() has finalised it.
    if (!digest_) {
        digest_.reset(EVP_MD_CTX_new());
    }
    if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_md5(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    written_ = 0;
    headLength_ = 0;
}

int EntrySink::create(UniqueFd folder, const std::string& name, const File& entry) {
    if (!folder) {
        // Returning 0 would read as success, so a cleared errno becomes EBADF.
        return errno != 0 ? errno : EBADF;  // the folder's own error
    }
    discard();
    output_ = openTempBeside(folder.get(), name, tempName_);
    if (!output_) {
        return errno;
    }
    folder_ = std::move(folder);
    targetName_ = name;
    bound_ = OutputBound(entry, output_.get());
    placed_.reset();
    startDigest();
    return 0;
}

bool EntrySink::resume(UniqueFd folder, const std::string& name, const std::string& temp,
                       const File& entry, std::uint64_t keptLength) {
    // If this sink is still open on `temp`, this deletes the very file to be resumed; keep() has
    // to come first.
    discard();
    // The descriptor stays local until the kept bytes are digested, so a false return closes the
    // file without unlinking it.
    UniqueFd output(::openat(folder.get(), temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!output || ::fstat(output.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) < keptLength ||
        ::ftruncate(output.get(), static_cast<off_t>(keptLength)) != 0) {
        return false;
    }
    startDigest();
    // The kept content is digested as if it had just been written.
    std::vector<char> buffer(256 * 1024);
    // adopt() advances written_, which serves as both read offset and loop count.
    while (written_ < keptLength) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), keptLength - written_));
        const ssize_t n = ::pread(output.get(), buffer.data(), want, static_cast<off_t>(written_));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 means the file ended before keptLength, though fstat() had shown it long
        // enough.
        if (n <= 0) {
            return false;
        }
        adopt(buffer.data(), static_cast<std::size_t>(n));
    }
    folder_ = std::move(folder);
    output_ = std::move(output);
    tempName_ = temp;
    targetName_ = name;
    bound_ = OutputBound(entry, output_.get());
    placed_.reset();
    return true;
}

std::optional<EntrySink::Refusal> EntrySink::append(const char* data, std::size_t n) {
    if (n == 0) {
        return std::nullopt;
    }
    // The bound is asked before anything changes, so a refusal here leaves head_, digest and
    // written_ as they were.
    if (const int refused = bound_.allows(written_, n)) {
        return Refusal{refused, 0, n};
    }
    adopt(data, n);
    // adopt() has already counted the n bytes, so the write starts n back. With 100 bytes written
    // and n = 3000000, the pieces are 1048576, 1048576 and 902848 bytes at offsets 100, 1048676
    // and 2097252.
    const std::uint64_t at = written_ - n;
    for (std::size_t done = 0; done < n;) {
        const std::size_t wanted = std::min(writePiece, n - done);
        const ssize_t w =
            ::pwrite(output_.get(), data + done, wanted, static_cast<off_t>(at + done));
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            // written_ falls back to what reached the file, but the digest has already taken all n
            // bytes. The two agree again only after rollBack(), restart() or a new start.
            written_ = at + done;
            return Refusal{w < 0 ? errno : ENOSPC, done, n};
        }
        done += static_cast<std::size_t>(w);
    }
    return std::nullopt;
}

void EntrySink::adopt(const char* data, std::size_t n) {
    // The head fills across calls: after a first call of 3 bytes, the next one adds a single byte
    // and later ones none.
    for (std::size_t i = 0; headLength_ < sizeof head_ && i < n; ++i) {
        head_[headLength_++] = static_cast<unsigned char>(data[i]);
    }
    if (EVP_DigestUpdate(digest_.get(), data, n) != 1) {
        throw std::bad_alloc();
    }
    written_ += n;
}

bool EntrySink::restart() {
    if (written_ > 0 && ::ftruncate(output_.get(), 0) != 0) {
        return false;
    }
    startDigest();
    return true;
}

void EntrySink::mark(Mark& at) const {
    at.written_ = written_;
    at.headLength_ = headLength_;
    // This copies the running digest state, so the sink can go on hashing without disturbing the
    // mark, and the same Mark can be set again later.
    if (EVP_MD_CTX_copy_ex(at.digest_.get(), digest_.get()) != 1) {
        throw std::bad_alloc();
    }
}

void EntrySink::rollBack(const Mark& at) {
    if (EVP_MD_CTX_copy_ex(digest_.get(), at.digest_.get()) != 1) {
        throw std::bad_alloc();
    }
    written_ = at.written_;
    // The bytes in head_ need no restoring: adopt() only adds behind headLength_, so those before
    // the mark are unchanged unless a restart() came between.
    headLength_ = at.headLength_;
}

bool EntrySink::finish() {
    struct stat status {};
    if (::fstat(output_.get(), &status) != 0) {
        return false;
    }
    // With a mark at 4096, 10000 bytes appended, a rollBack() and 1000 more, the file holds 14096
    // bytes while written_ is 5096, so it is cut to 5096. commit() does not compare these lengths
    // itself.
    return static_cast<std::uint64_t>(status.st_size) <= written_ ||
           ::ftruncate(output_.get(), static_cast<off_t>(written_)) == 0;
}

bool EntrySink::digest(Md5Digest& out) {
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalising spends the context. commit() calls this itself, so a caller who means to commit
    // must not take the digest beforehand.
    if (!digest_ || EVP_DigestFinal_ex(digest_.get(), buffer, &length) != 1 ||
        length != out.size()) {
        return false;
    }
    std::copy(buffer, buffer + length, out.begin());
    return true;
}

void EntrySink::close() {
    output_.reset();
    folder_.reset();
}

void EntrySink::discard() {
    // A closed output_ means the file was kept or already dealt with, so nothing is unlinked. A
    // sink made from a bare descriptor has no folder_ and is merely closed.
    if (output_) {
        output_.reset();
        if (folder_) {
            ::unlinkat(folder_.get(), tempName_.c_str(), 0);
        }
    }
    folder_.reset();
}

void EntrySink::keep() {
    // With output_ closed, the destructor's discard() finds nothing to remove, and the temporary
    // file survives.
    close();
}

Failure EntrySink::refuse(const File& entry) {
    discard();
    Failure failure{FailureKind::HashMismatch};
    failure.path = entry.path;
    return failure;
}

std::optional<Failure> EntrySink::commit(const File& entry) {
    // The error comes in as an argument because the cleanup before each call can overwrite errno.
    const auto notWritten = [&entry](int error) {
        Failure failure{FailureKind::FileNotWritten};
        failure.path = entry.path;
        failure.systemError = error;
        return failure;
    };
    Md5Digest digested{};
    if (!digest(digested) || digested != entry.hash) {
        return refuse(entry);
    }
    // The new file keeps the permissions of the one it replaces; a new program gets exec bits.
    struct stat old {};
    mode_t mode = 0;
    bool setMode = false;
    // The link itself is examined, not what it points to: a symlink at the target gives no mode to
    // inherit, and the rename below replaces the link.
    if (::fstatat(folder_.get(), targetName_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        setMode = true;
    } else if (looksExecutable(head_, headLength_)) {
        struct stat fresh {};
        if (::fstat(output_.get(), &fresh) == 0) {
            // Each read bit moves two places down to its execute bit: 0644 gives 0444 >> 2 = 0111,
            // hence 0755, and 0640 becomes 0750.
            mode = (fresh.st_mode & 07777) | ((fresh.st_mode & 0444) >> 2);
            setMode = true;
        }
    }
    // Permissions are set through the descriptor before the rename, so the target name does not
    // show the new content with the wrong mode.
    if (setMode && ::fchmod(output_.get(), mode) != 0) {
        const int error = errno;
        discard();
        return notWritten(error);
    }
    placed_.reset();
    struct stat written {};
    // Taken while the descriptor is still open; the rename changes neither size nor modification
    // time.
    const bool known = ::fstat(output_.get(), &written) == 0;
    // Closing can report a delayed write error, so it is checked before the old target is
    // replaced. From here on discard() would no longer unlink, which is why the failure paths
    // below do it themselves.
    if (output_.reset() != 0) {
        const int error = errno;
        ::unlinkat(folder_.get(), tempName_.c_str(), 0);
        folder_.reset();
        return writeFailure(entry.path, 0, 0, error);
    }
    // Both names lie in the same folder, so the rename replaces the target in one step, and a
    // failure leaves the old file in place.
    if (::renameat(folder_.get(), tempName_.c_str(), folder_.get(), targetName_.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder_.get(), tempName_.c_str(), 0);
        folder_.reset();
        return notWritten(error);
    }
    folder_.reset();
    if (known) {
        placed_ = PlacedStatus{static_cast<std::int64_t>(written.st_size),
                               static_cast<std::int64_t>(written.st_mtim.tv_sec) * 1000000000 +
                                   written.st_mtim.tv_nsec};
    }
    return std::nullopt;
}

}  // namespace quarnel
