/*
 * Decodes an answer made of compressed streams laid end to end, one per planned entry, as its
 * pieces arrive. receive() opens the entry's sink, picks the codec and loops over the piece;
 * decodeZstd or the bzip2 branch feeds the sink, and commitEntry closes each finished entry.
 * Decoder state lives across calls, so a stream may be split anywhere between pieces. Progress,
 * failures and kept text go into the shared ReceiveState, and a return of 0 makes libcurl end the
 * transfer.
 */
#include "engine/transfer/SequentialReceiver.h"

#include <algorithm>
#include <new>

namespace quarnel {

namespace {

constexpr std::size_t outputBufferSize = 65536;

}  // namespace

Failure damagedData(const QString& text, int code) {
    Failure failure{FailureKind::Damaged};
    failure.serverText = text;
    failure.decoderCode = code;
    return failure;
}

SequentialReceiver::SequentialReceiver(ReceiveState& state)
    : state_(state), buffer_(outputBufferSize) {}

SequentialReceiver::~SequentialReceiver() {
    closeDecoder();
}

void SequentialReceiver::startDecoder() {
    closeDecoder();
    // Zeroed allocator pointers make bzlib use malloc and free.
    stream_ = bz_stream{};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) {
        throw std::bad_alloc();
    }
    decoderActive_ = true;
}

// The flag makes repeated calls harmless, which the error paths, startDecoder and the destructor
// rely on.
void SequentialReceiver::closeDecoder() {
    if (decoderActive_) {
        BZ2_bzDecompressEnd(&stream_);
        decoderActive_ = false;
    }
}

void SequentialReceiver::abandon() {
    zstd_.reset();
    state_.sink.discard();
    closeDecoder();
}

bool SequentialReceiver::decodeZstd(const char* data, std::size_t n, std::size_t& offset) {
    ReceiveState& s = state_;
    if (!zstd_.active()) {
        if (const int error = zstd_.begin(s.sink, (*s.plan)[s.current])) {
            // A negative planned length is taken as 0, since the cast would turn it into a huge
            // size.
            const auto length =
                static_cast<std::size_t>(std::max<std::int64_t>((*s.plan)[s.current].length, 0));
            s.sink.discard();
            s.stop(writeFailure(s.currentPath(), 0, length, error));
            return false;
        }
    }
    std::size_t used = 0;
    const ZstdEntryDecoder::Result result = zstd_.feed(data + offset, n - offset, used);
    offset += used;
    // Compressed bytes are counted here, whatever the result, as the bzip2 branch does.
    s.entryBytes += static_cast<std::int64_t>(used);
    using Result = ZstdEntryDecoder::Result;
    switch (result) {
        case Result::More:
            return true;
        case Result::Ended:
            if (!zstd_.finish()) {
                // errno is saved first because discarding the sink may overwrite it.
                const int error = errno;
                s.sink.discard();
                s.stop(writeFailure(s.currentPath(), 0, 0, error));
                return false;
            }
            return s.commitEntry();
        case Result::PastLength:
            zstd_.reset();
            s.refuseEntry();
            return false;
        case Result::NotZstd:
            // Not a frame where one should begin: the server's text, kept as bzip2's is.
            zstd_.reset();
            s.entryBytes = 0;
            s.notBzip2 = true;
            s.pendingText.clear();
            return false;
        case Result::Damaged:
            break;
    }
    zstd_.reset();
    s.sink.discard();
    Failure damaged = damagedData(receivedText(data, n), 0);
    damaged.zstdError = QString::fromUtf8(zstd_.errorName());
    s.stop(damaged);
    return false;
}

bool SequentialReceiver::consume(const char* data, std::size_t length) {
    // Two kinds of refusal are told apart: output beyond the entry's length goes to refuseEntry,
    // while anything else is reported as a write failure with the bytes written and wanted.
    if (const auto refused = state_.sink.append(data, length)) {
        if (refused->error == OutputBound::pastLength) {
            closeDecoder();
            state_.refuseEntry();
        } else {
            // The temporary file goes before the player is told (the notice waits for them).
            state_.sink.discard();
            state_.stop(writeFailure(state_.currentPath(), refused->written, refused->wanted,
                                     refused->error));
        }
        return false;
    }
    return true;
}

std::size_t SequentialReceiver::receive(const char* data, std::size_t n) {
    ReceiveState& s = state_;
    if (s.notBzip2) {
        // Keep collecting the server's text answer so that its message is whole.
        return s.keepText(data, n) ? n : 0;
    }
    std::size_t offset = 0;
    // Shared clean-up for every stop. It captures offset by reference, so only bytes up to its
    // value at the call are added to bytesReceived.
    const auto fail = [&] {
        zstd_.reset();
        s.sink.discard();
        closeDecoder();
        s.bytesReceived += static_cast<std::int64_t>(offset);
        return std::size_t{0};
    };
    bool outputFull = false;
    // A full output buffer may mean the decoder still holds output, so the loop runs on even with
    // all input taken. A round that doesn't fill the buffer ends this.
    while (offset < n || outputFull) {
        if (s.current >= s.end) {
            if (offset >= n) {
                break;
            }
            // Every entry of the range is done, yet bytes remain: they are kept as text and the
            // transfer stops.
            s.unexpectedData = true;
            s.serverText = receivedText(data + offset, n - offset);
            return fail();
        }
        if (!s.sink.isOpen() && !s.openEntry()) {
            return fail();
        }
        // The first byte is looked at only between streams; testing offset < n before it keeps
        // data[offset] in bounds.
        if (zstd_.active() || (!decoderActive_ && offset < n && canBeginZstd(data[offset]))) {
            const std::size_t before = offset;
            if (!decodeZstd(data, n, offset)) {
                if (s.notBzip2) {
                    // The offset goes back before fail() so that the refused bytes aren't counted
                    // as received; they are kept as text instead.
                    offset = before;
                    fail();
                    return s.keepText(data + before, n - before) ? n : 0;
                }
                return fail();
            }
            continue;
        }
        if (!decoderActive_) {
            startDecoder();  // a new entry, or one the block receiver handed over
        }
        const std::size_t before = offset;
        stream_.next_in = const_cast<char*>(data + offset);
        stream_.avail_in = static_cast<unsigned int>(n - offset);
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<unsigned int>(buffer_.size());
        const int rc = BZ2_bzDecompress(&stream_);
        s.lastDecoderResult = rc;
        // With n 1000 and offset 200 the decoder is given 800 bytes; if it leaves 300, offset
        // becomes 700 and entryBytes grows by 500.
        offset = n - stream_.avail_in;
        s.entryBytes += static_cast<std::int64_t>(offset - before);
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        outputFull = stream_.avail_out == 0;
        if (rc == BZ_OK) {
            if (!consume(buffer_.data(), produced)) {
                return fail();
            }
        } else if (rc == BZ_STREAM_END) {
            // The stream has no more output, even if it filled the buffer exactly; left true, the
            // flag could open the next entry with no input for it.
            outputFull = false;
            if (!consume(buffer_.data(), produced)) {
                return fail();
            }
            // With the decoder closed, the next round chooses the codec anew for the next entry.
            closeDecoder();
            if (!s.commitEntry()) {
                return fail();
            }
        } else if (rc == BZ_DATA_ERROR_MAGIC) {
            // Not bzip2 where a stream should begin: most likely the server's "Missing" answer.
            // The text is kept from where the stream should have begun.
            offset = before;
            s.entryBytes = 0;
            s.notBzip2 = true;
            s.pendingText.clear();
            // Called for its clean-up only. Returning n below, not its 0, keeps the transfer
            // running so the rest of the text can arrive.
            fail();
            return s.keepText(data + before, n - before) ? n : 0;
        } else {
            s.sink.discard();
            s.stop(damagedData(receivedText(data, n), rc));
            return fail();
        }
    }
    // Reached only when the whole piece was taken; the stops count their part in fail().
    s.bytesReceived += static_cast<std::int64_t>(n);
    return n;
}

}  // namespace quarnel
