/*
 * Turns arriving chunks of bzip2 data into finished files. receive() drives it all: it opens an
 * entry when its first byte is there, decompresses into a fixed buffer, lets consume() digest and
 * write the output, and calls finishEntry() at each stream end to check, set permissions and
 * rename. begin() must name the plan and range first. The open output, its folder descriptor and
 * the temporary name belong together, and the decoder flag tells whether a stream is live;
 * discardOutput() and closeDecoder() undo these halves.
 */
#include "FileReceiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "GameDirectory.h"

namespace quarnel {

namespace {

constexpr std::size_t outputBufferSize = 65536;
// How much of a text answer is kept for the message that shows it.
constexpr qsizetype errorTextLimit = 1024;

QString textOf(const char* data, std::size_t length) {
    const qsizetype shown = std::min<qsizetype>(static_cast<qsizetype>(length), errorTextLimit);
    return QString::fromUtf8(data, shown);
}

// The length tests come first because a file may be shorter than the four bytes looked for.
bool looksExecutable(const unsigned char* head, std::size_t length) {
    return (length >= 2 && head[0] == '#' && head[1] == '!') ||
           (length >= 4 && std::memcmp(head,
                                       "\x7f"
                                       "ELF",
                                       4) == 0);
}

}  // namespace

FileReceiver::FileReceiver(const GameDirectory& folder, Hooks hooks)
    : folder_(folder), hooks_(std::move(hooks)), buffer_(outputBufferSize) {}

FileReceiver::~FileReceiver() {
    discardOutput();
    closeDecoder();
}

void FileReceiver::begin(PlanList* plan, std::size_t first, std::size_t end,
                         const QString& newName) {
    // Whatever an earlier transfer left half done is dropped before the range changes. The step's
    // byte count and the mismatch count carry on across calls.
    discardOutput();
    closeDecoder();
    plan_ = plan;
    current_ = first;
    end_ = end;
    newName_ = newName;
    notBzip2_ = false;
    unexpectedData_ = false;
    lastDecoderResult_ = BZ_OK;
    pendingText_.clear();
}

void FileReceiver::closeDecoder() {
    // The flag allows repeated calls: the decoder's memory is released once for each successful
    // start.
    if (decoderActive_) {
        BZ2_bzDecompressEnd(&stream_);
        decoderActive_ = false;
    }
}

void FileReceiver::discardOutput() {
    // An open output means that a temporary file exists. It is removed through folderFd_, so that
    // descriptor has to be closed last.
    if (output_) {
        output_.reset();
        ::unlinkat(folderFd_.get(), tempName_.c_str(), 0);
    }
    folderFd_.reset();
}

void FileReceiver::abandon() {
    // With 300 bytes of finished entries and 200 of this one counted, the total falls from 500
    // back to 300.
    bytesReceived_ -= entryBytes_;
    entryBytes_ = 0;
    discardOutput();
    closeDecoder();
}

bool FileReceiver::openCurrent() {
    const File& entry = (*plan_)[current_];
    // Read before anyOpened_ is set below; it chooses the message on failure and is passed to the
    // hook.
    const bool firstOfStep = !anyOpened_;
    std::string rel = entry.diskPath().toUtf8().toStdString();
    if (!newName_.isEmpty() && entry.path == newName_) {
        rel += ".new";
    }
    auto [folder, name] = GameDirectory::splitPath(rel);
    folderFd_ = folder_.openFolder(folder, false);
    if (folderFd_) {
        // A leftover of the same name is removed first, because O_EXCL refuses a file that exists.
        // O_NOFOLLOW keeps the open from going through a symbolic link.
        tempName_ = GameDirectory::tempName(name);
        ::unlinkat(folderFd_.get(), tempName_.c_str(), 0);
        output_.reset(::openat(folderFd_.get(), tempName_.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
    if (!output_) {
        // Saved at once, since closing the folder may change errno.
        const int error = errno;
        folderFd_.reset();
        if (firstOfStep && hooks_.fileInUseText) {
            hooks_.show(hooks_.fileInUseText(), QString::number(error), MessageIcon::Error);
        } else {
            hooks_.show(entry.path, QString::number(error), MessageIcon::None);
        }
        return false;
    }
    finalName_ = name;
    headLength_ = 0;
    entryBytes_ = 0;
    anyOpened_ = true;
    if (!md5_.init()) {
        throw std::bad_alloc();
    }
    // Zeroed allocator fields make bzip2 use its standard memory functions; they must be set
    // before the init call.
    stream_ = bz_stream{};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) {
        throw std::bad_alloc();
    }
    decoderActive_ = true;
    if (hooks_.entryStarted) {
        hooks_.entryStarted(entry, firstOfStep);
    }
    return true;
}

void FileReceiver::reportWriteFailure(std::size_t written, std::size_t wanted, int error) {
    hooks_.show(QStringLiteral("n = %1, sizeof(buffer) - strm.avail_out = %2")
                    .arg(static_cast<qint64>(written))
                    .arg(static_cast<qint64>(wanted)),
                QString::number(error), MessageIcon::Error);
}

bool FileReceiver::consume(const char* data, std::size_t length) {
    if (length == 0) {
        return true;
    }
    while (headLength_ < sizeof head_ && headLength_ < length) {
        head_[headLength_] = static_cast<unsigned char>(data[headLength_]);
        ++headLength_;
    }
    // The digest covers the decompressed bytes, which is what the entry's hash describes.
    md5_.update(data, length);
    std::size_t written = 0;
    while (written < length) {
        // write() may take only part of the data, so the loop goes on from what was taken; a call
        // interrupted by a signal is repeated.
        const ssize_t n = ::write(output_.get(), data + written, length - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A result of 0 sets no errno, so it is reported as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            reportWriteFailure(written, length, error);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool FileReceiver::finishEntry() {
    const File& entry = (*plan_)[current_];
    Md5Digest digest{};
    const bool digested = md5_.final(digest);
    // Closed on every outcome, so that the next entry can start a decoder of its own.
    closeDecoder();
    if (!digested || digest != entry.hash) {
        discardOutput();
        ++hashMismatches_;
        hooks_.show(QStringLiteral("Hashes mismatch!"), entry.path, MessageIcon::Error);
        ++current_;
        entryBytes_ = 0;
        // A mismatch still returns true: the entry is skipped, and a following stream in the same
        // response can be received.
        return true;
    }
    // The new file keeps the permissions of the one it replaces; a new program gets exec bits.
    struct stat old {};
    mode_t mode = 0;
    bool setMode = false;
    // A symbolic link at the target is not followed and is no regular file, so its permissions are
    // not taken over.
    if (::fstatat(folderFd_.get(), finalName_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        setMode = true;
    } else if (looksExecutable(head_, headLength_)) {
        struct stat fresh {};
        if (::fstat(output_.get(), &fresh) == 0) {
            // Whoever may read may also execute: 0644 has read bits 0444, shifted right by two
            // 0111, giving 0755; 0640 gives 0750.
            mode = (fresh.st_mode & 07777) | ((fresh.st_mode & 0444) >> 2);
            setMode = true;
        }
    }
    // Done while the file still has its temporary name, so the target never appears with other
    // permissions.
    if (setMode && ::fchmod(output_.get(), mode) != 0) {
        const int error = errno;
        hooks_.show(entry.path, QString::number(error), MessageIcon::None);
        discardOutput();
        return false;
    }
    // close() can report a write error that came late, so it is checked before the old file is
    // replaced. output_ is empty afterwards even on failure, which is why the temporary file is
    // removed here directly and not by discardOutput().
    if (output_.reset() != 0) {
        const int error = errno;
        reportWriteFailure(0, 0, error);
        ::unlinkat(folderFd_.get(), tempName_.c_str(), 0);
        folderFd_.reset();
        return false;
    }
    // Both names are in one folder, so the rename replaces the target in a single step and a
    // failure leaves the old file in place.
    if (::renameat(folderFd_.get(), tempName_.c_str(), folderFd_.get(), finalName_.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folderFd_.get(), tempName_.c_str(), 0);
        folderFd_.reset();
        hooks_.show(entry.path, QString::number(error), MessageIcon::None);
        return false;
    }
    folderFd_.reset();
    ++current_;
    entryBytes_ = 0;
    return true;
}

std::size_t FileReceiver::receive(const char* data, std::size_t n) {
    if (notBzip2_) {
        // Keep collecting the server's text answer so that its message is whole.
        pendingText_.append(data, static_cast<qsizetype>(std::min<std::size_t>(n, errorTextLimit)));
        serverErrorText_ = QString::fromUtf8(pendingText_.left(errorTextLimit));
        // Returning 0 ends the transfer once 1024 bytes of text are held; a shorter answer may go
        // on arriving.
        return pendingText_.size() >= errorTextLimit ? 0 : n;
    }
    std::size_t offset = 0;
    // Counts the bytes used up to the moment of the call, as `offset` is captured by reference,
    // and returns the 0 that aborts the transfer.
    const auto fail = [&] {
        discardOutput();
        closeDecoder();
        bytesReceived_ += static_cast<std::int64_t>(offset);
        return std::size_t{0};
    };
    // A full buffer may mean that the decoder holds more output although the input is used up.
    // 200,000 bytes from one small chunk need four passes: three of 65,536 and one of 3,392.
    bool outputFull = false;
    while (offset < n || outputFull) {
        if (current_ >= end_) {
            if (offset >= n) {
                break;
            }
            unexpectedData_ = true;
            serverErrorText_ = textOf(data + offset, n - offset);
            return fail();
        }
        // Opened only now, so an entry for which no data comes creates no file.
        if (!output_ && !openCurrent()) {
            return fail();
        }
        const std::size_t before = offset;
        stream_.next_in = const_cast<char*>(data + offset);
        stream_.avail_in = static_cast<unsigned int>(n - offset);
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<unsigned int>(buffer_.size());
        const int rc = BZ2_bzDecompress(&stream_);
        lastDecoderResult_ = rc;
        // What the decoder left unread marks the next position: of 1000 bytes with 300 left,
        // offset becomes 700, where the next stream begins if this one has ended.
        offset = n - stream_.avail_in;
        entryBytes_ += static_cast<std::int64_t>(offset - before);
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        outputFull = stream_.avail_out == 0;
        if (rc == BZ_OK) {
            if (!consume(buffer_.data(), produced)) {
                return fail();
            }
        } else if (rc == BZ_STREAM_END) {
            // A last pass that fills the buffer exactly would otherwise run the loop again and
            // open the next entry without any data.
            outputFull = false;
            if (!consume(buffer_.data(), produced) || !finishEntry()) {
                return fail();
            }
        } else if (rc == BZ_DATA_ERROR_MAGIC) {
            // Not bzip2 where a stream should begin: most likely the server's "Missing" answer.
            // The text is kept from where the stream should have begun.
            offset = before;
            // With the offset set back, fail() counts just the bytes before the text, and a later
            // abandon() has nothing to subtract.
            entryBytes_ = 0;
            notBzip2_ = true;
            pendingText_ = QByteArray(data + before, static_cast<qsizetype>(std::min<std::size_t>(
                                                         n - before, errorTextLimit)));
            serverErrorText_ = QString::fromUtf8(pendingText_);
            // Called for its cleanup; its 0 is ignored so that the rest of a short text can still
            // arrive.
            fail();
            return pendingText_.size() >= errorTextLimit ? 0 : n;
        } else {
            hooks_.show(textOf(data, n), QStringLiteral("BZ_Error: %1").arg(rc), MessageIcon::None);
            return fail();
        }
    }
    bytesReceived_ += static_cast<std::int64_t>(n);
    return n;
}

}  // namespace quarnel
