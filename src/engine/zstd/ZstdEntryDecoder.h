#pragma once

#include <cstddef>
#include <memory>

#include "engine/disk/EntrySink.h"
#include "engine/manifest/File.h"
#include "engine/memory/MappedRegion.h"

struct ZSTD_DCtx_s;

namespace quarnel {

// Whether `byte` can begin a zstd frame (the first byte of its magic number): what tells a
// stream's codec where an answer may hold either.
bool canBeginZstd(char byte);

// Decodes one entry's zstd frame while it arrives, straight into the entry's temporary file
// (its sink) mapped at the entry's `length`: libzstd looks back into the mapping itself, so
// memory beyond it stays at the decoder's few hundred KiB whatever window the frame uses, and
// every window libzstd knows is accepted. The room is reserved first, so a full disk is a
// failure of begin(), never a fault inside the mapping.
//
// The sink's content is the bytes decoded so far (digested as they come); what the frame makes
// beyond `length` is refused (PastLength). Used by one thread at a time.
class ZstdEntryDecoder {
  public:
    enum class Result {
        More,        // all of the data taken, the frame goes on
        Ended,       // the frame ended after `consumed` bytes (see finish())
        PastLength,  // the frame makes more than the entry's length
        NotZstd,     // the data is not a zstd frame at all (a text answer)
        Damaged,     // the frame does not decode
    };

    ZstdEntryDecoder();
    ~ZstdEntryDecoder();
    ZstdEntryDecoder(const ZstdEntryDecoder&) = delete;
    ZstdEntryDecoder& operator=(const ZstdEntryDecoder&) = delete;

    // Starts on `sink`, open and empty, for `entry` (whose length must be known): reserves and
    // maps the room. 0, or the system error (EINVAL for an entry without a length). Throws
    // std::bad_alloc when libzstd cannot start.
    int begin(EntrySink& sink, const File& entry);
    bool active() const { return sink_ != nullptr; }
    // Decodes from `data`; `consumed` tells how much of it was taken (up to the frame's end).
    Result feed(const char* data, std::size_t n, std::size_t& consumed);
    // After Ended: lets the mapping go and cuts the file to the content decoded. False (errno)
    // when cutting failed. The decoder is no longer active.
    bool finish();
    // Drops the decoder and the mapping; the sink is left to its owner.
    void reset();
    // libzstd's words for the last failure.
    const char* errorName() const { return errorName_; }

  private:
    struct FreeContext {
        void operator()(ZSTD_DCtx_s* context) const;
    };

    EntrySink* sink_ = nullptr;
    MappedRegion out_;
    std::size_t produced_ = 0;
    std::size_t adopted_ = 0;
    bool started_ = false;
    const char* errorName_ = "";
    std::unique_ptr<ZSTD_DCtx_s, FreeContext> context_;
};

}  // namespace quarnel
