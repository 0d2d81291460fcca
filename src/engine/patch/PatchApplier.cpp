#define ZSTD_STATIC_LINKING_ONLY
#include "engine/patch/PatchApplier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/disk/GameDirectory.h"

namespace quarnel {

namespace {

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

void PatchApplier::FreeContext::operator()(ZSTD_DCtx_s* context) const {
    ZSTD_freeDCtx(context);
}

PatchApplier::PatchApplier(const GameDirectory& folder) : folder_(folder) {}

PatchApplier::~PatchApplier() {
    abandon();
}

// Keeps the first reason and returns false, so a caller can fail and return in one statement. A
// reason built from errno is complete before abandon() makes calls that could change errno.
bool PatchApplier::fail(const QString& reason) {
    if (!failed_) {
        why_ = reason;
    }
    failed_ = true;
    abandon();
    return false;
}

void PatchApplier::abandon() {
    decoder_.reset();
    out_.reset();
    old_.reset();
    sink_.discard();
}

bool PatchApplier::begin(const File& entry) {
    abandon();
    entry_ = entry;
    header_.clear();
    headerRead_ = false;
    frameEnded_ = false;
    failed_ = false;
    produced_ = 0;
    why_.clear();
    if (entry.length < 0) {
        return fail(QStringLiteral("the list gives no length for the file"));
    }
    const std::string rel = entry.diskPath().toUtf8().toStdString();
    {
        const UniqueFd old = folder_.openForReading(rel);
        struct stat st {};
        if (!old || ::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return fail(QStringLiteral("the present file could not be read: ") + systemText(errno));
        }
        if (!old_.map(old.get(), static_cast<std::size_t>(st.st_size), false)) {
            return fail(QStringLiteral("the present file could not be mapped: ") +
                        systemText(errno));
        }
    }
    auto [folderRel, name] = GameDirectory::splitPath(rel);
    if (const int error = sink_.create(folder_.openFolder(folderRel, false), name, entry)) {
        return fail(QStringLiteral("the temporary file could not be created: ") +
                    systemText(error));
    }
    const auto length = static_cast<std::size_t>(entry.length);
    if (length > 0) {
        // The room is taken now: a write into a mapping that finds the disk full would end the
        // process instead of failing.
        if (const int error = ::posix_fallocate(sink_.fd(), 0, entry.length); error != 0) {
            return fail(QStringLiteral("no room for the new file: ") + systemText(error));
        }
        if (!out_.map(sink_.fd(), length, true)) {
            return fail(QStringLiteral("the temporary file could not be mapped: ") +
                        systemText(errno));
        }
    }
    decoder_.reset(ZSTD_createDCtx());
    if (!decoder_) {
        throw std::bad_alloc();
    }
    // The decoder writes into the mapping itself (no window buffer of its own) and may look back
    // as far as the frame says, up to the largest window libzstd knows; the frame's size is
    // checked against the entry's length before that matters.
    ZSTD_DCtx_setParameter(decoder_.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
    ZSTD_DCtx_setParameter(decoder_.get(), ZSTD_d_stableOutBuffer, 1);
    const std::size_t refer = ZSTD_DCtx_refPrefix(decoder_.get(), old_.data(), old_.size());
    if (ZSTD_isError(refer)) {
        return fail(QStringLiteral("the decoder refused the present file: ") +
                    QString::fromUtf8(ZSTD_getErrorName(refer)));
    }
    return true;
}

// True means only that nothing is wrong so far; headerRead_ tells whether the header is complete.
bool PatchApplier::readHeader() {
    ZSTD_frameHeader frame{};
    const std::size_t rc = ZSTD_getFrameHeader(&frame, header_.data(), header_.size());
    if (ZSTD_isError(rc) || (rc == 0 && frame.frameType != ZSTD_frame)) {
        return fail(QStringLiteral("the patch is not a zstd frame"));
    }
    if (rc > 0) {
        return true;  // more bytes are needed
    }
    // A frame that declares no size reports the largest unsigned value, which equals a length of
    // -1; begin() has refused negative lengths, so such a frame cannot match.
    if (frame.frameContentSize != static_cast<unsigned long long>(entry_->length)) {
        return fail(QStringLiteral("the patch is not for a file of %1 bytes").arg(entry_->length));
    }
    headerRead_ = true;
    return true;
}

bool PatchApplier::feed(const char* data, std::size_t n) {
    if (failed_) {
        return false;
    }
    if (!decoder_) {
        return fail(QStringLiteral("no patch was begun"));
    }
    if (!headerRead_) {
        // The first bytes are kept until the frame's header can be read, then decoded.
        header_.append(data, n);
        if (!readHeader()) {
            return false;
        }
        if (!headerRead_) {
            return true;
        }
        // The held bytes belong to the frame and must reach the decoder too. If the header takes 9
        // bytes and pieces bring 4 each, two pieces are held and the third sends all 12 on.
        const std::string first = std::exchange(header_, std::string());
        return decode(first.data(), first.size());
    }
    return decode(data, n);
}

bool PatchApplier::decode(const char* data, std::size_t n) {
    // Tested before frameEnded_, so an empty piece after the frame's end is no error.
    if (n == 0) {
        return true;
    }
    if (frameEnded_) {
        return fail(QStringLiteral("the patch holds data after its frame"));
    }
    ZSTD_inBuffer in{data, n, 0};
    ZSTD_outBuffer out{out_.data(), out_.size(), produced_};
    // The decoder ends a call that makes no progress (output full) with an error after a few
    // tries, so the loop ends on any input.
    while (in.pos < in.size) {
        const std::size_t rc = ZSTD_decompressStream(decoder_.get(), &out, &in);
        produced_ = out.pos;
        if (ZSTD_isError(rc)) {
            return fail(QStringLiteral("the patch does not decode: ") +
                        QString::fromUtf8(ZSTD_getErrorName(rc)));
        }
        // Zero means the frame is fully decoded and written out; other values that are not errors
        // only say that more is to come.
        if (rc == 0) {
            frameEnded_ = true;
            if (in.pos < in.size) {
                return fail(QStringLiteral("the patch holds data after its frame"));
            }
        }
    }
    return true;
}

bool PatchApplier::finish() {
    if (failed_) {
        return false;
    }
    if (!decoder_) {
        return fail(QStringLiteral("no patch was begun"));
    }
    if (!headerRead_) {
        return fail(QStringLiteral("the patch ended before its frame header"));
    }
    if (!frameEnded_) {
        // An empty frame of an empty file, or one whose last block is all that is left.
        ZSTD_inBuffer in{nullptr, 0, 0};
        ZSTD_outBuffer out{out_.data(), out_.size(), produced_};
        const std::size_t rc = ZSTD_decompressStream(decoder_.get(), &out, &in);
        produced_ = out.pos;
        if (ZSTD_isError(rc) || rc != 0) {
            return fail(QStringLiteral("the patch ended before its frame did"));
        }
        frameEnded_ = true;
    }
    if (produced_ != out_.size()) {
        return fail(
            QStringLiteral("the patch made %1 bytes, not %2").arg(produced_).arg(entry_->length));
    }
    // The decoder wrote the content through the mapping: the sink digests it from there.
    if (out_.size() > 0) {  // an empty file has no mapping
        sink_.adopt(static_cast<const char*>(out_.data()), out_.size());
    }
    decoder_.reset();
    out_.reset();
    old_.reset();
    if (const std::optional<Failure> failure = sink_.commit(*entry_)) {
        failed_ = true;
        why_ = failure->kind == FailureKind::HashMismatch
                   ? QStringLiteral("the patched file does not have the list's digest")
                   : QStringLiteral("the new file could not replace the old one: ") +
                         systemText(failure->systemError);
        return false;
    }
    return true;
}

bool applyPatch(const GameDirectory& folder, const File& entry, const std::string& patch,
                QString* why) {
    PatchApplier applier(folder);
    // The first step that fails skips the rest, and the applier's destructor clears up what is
    // left.
    const bool applied =
        applier.begin(entry) && applier.feed(patch.data(), patch.size()) && applier.finish();
    if (!applied && why) {
        *why = applier.why();
    }
    return applied;
}

}  // namespace quarnel
