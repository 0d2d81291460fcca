/*
 * Turns a zstd frame that arrives in parts into file content. begin() prepares the context and the
 * mapping, feed() takes each part for as long as it returns More, and finish() hands over to the
 * sink's own finish(). Two counters link the calls: produced_ is where decoding goes on, adopted_
 * is how far the sink has been told.
 */
#define ZSTD_STATIC_LINKING_ONLY
#include "engine/zstd/ZstdEntryDecoder.h"

#include <fcntl.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <new>

namespace quarnel {

bool canBeginZstd(char byte) {
    return static_cast<unsigned char>(byte) == (ZSTD_MAGICNUMBER & 0xff);
}

void ZstdEntryDecoder::FreeContext::operator()(ZSTD_DCtx_s* context) const {
    ZSTD_freeDCtx(context);
}

ZstdEntryDecoder::ZstdEntryDecoder() = default;

ZstdEntryDecoder::~ZstdEntryDecoder() = default;

int ZstdEntryDecoder::begin(EntrySink& sink, const File& entry) {
    reset();
    if (entry.length < 0) {
        return EINVAL;
    }
    if (!context_) {
        context_.reset(ZSTD_createDCtx());
        if (!context_) {
            throw std::bad_alloc();
        }
    }
    // The context is kept from entry to entry; this clears what an earlier frame, perhaps
    // abandoned halfway, left in it.
    ZSTD_DCtx_reset(context_.get(), ZSTD_reset_session_and_parameters);
    // The decoder writes into the mapping and looks back there (no window buffer of its own).
    ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
    // libzstd then demands the same output buffer on each call, with pos where it left it: feed()
    // rebuilds `out` from out_ and produced_ for that.
    ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_stableOutBuffer, 1);
    if (entry.length > 0) {
        if (const int error = ::posix_fallocate(sink.fd(), 0, entry.length); error != 0) {
            return error;
        }
        if (!out_.map(sink.fd(), static_cast<std::size_t>(entry.length), true)) {
            return errno;
        }
    }
    sink_ = &sink;
    return 0;
}

ZstdEntryDecoder::Result ZstdEntryDecoder::feed(const char* data, std::size_t n,
                                                std::size_t& consumed) {
    ZSTD_inBuffer in{data, n, 0};
    ZSTD_outBuffer out{out_.data(), out_.size(), produced_};
    Result result = Result::More;
    for (;;) {
        const std::size_t rc = ZSTD_decompressStream(context_.get(), &out, &in);
        produced_ = out.pos;
        if (ZSTD_isError(rc)) {
            errorName_ = ZSTD_getErrorName(rc);
            const ZSTD_ErrorCode code = ZSTD_getErrorCode(rc);
            // An unknown prefix means foreign data only before the first successful call; later it
            // counts as damage.
            if (code == ZSTD_error_prefix_unknown && !started_) {
                result = Result::NotZstd;
            } else if (code == ZSTD_error_dstSize_tooSmall || out.pos == out.size) {
                result = Result::PastLength;
            } else {
                result = Result::Damaged;
            }
            break;
        }
        started_ = true;
        if (rc == 0) {
            result = Result::Ended;
            break;
        }
        if (in.pos == in.size) {
            break;  // More: the frame goes on in the next data
        }
    }
    consumed = in.pos;
    // Runs after a failure too: with 500 bytes adopted and 800 produced, the sink gets the 300
    // from offset 500.
    if (produced_ > adopted_) {
        // Digested while the pages are fresh.
        sink_->adopt(out_.data() + adopted_, produced_ - adopted_);
        adopted_ = produced_;
    }
    return result;
}

bool ZstdEntryDecoder::finish() {
    out_.reset();
    // reset() clears sink_, so the pointer is saved for the last call.
    EntrySink* sink = sink_;
    reset();
    return sink->finish();
}

void ZstdEntryDecoder::reset() {
    out_.reset();
    sink_ = nullptr;
    produced_ = 0;
    adopted_ = 0;
    started_ = false;
}

}  // namespace quarnel
