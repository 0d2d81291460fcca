#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "engine/disk/EntrySink.h"
#include "engine/manifest/File.h"
#include "engine/memory/MappedRegion.h"

struct ZSTD_DCtx_s;

namespace quarnel {

class GameDirectory;

// Applies one patch (a zstd frame made with the entry's present file as its reference) while it
// arrives: the old file is mapped read-only, the new content is decoded straight into the
// entry's temporary file (GameDirectory::tempName) mapped at the entry's `length`, so memory
// beyond the two mappings stays at the decoder's few hundred KiB whatever the file's size.
//
// The frame must declare exactly `length` bytes and produce exactly that many; the result must
// have the entry's digest. Only then does the temporary file replace the old one (its mode kept);
// until then the old file is untouched, and every failure removes the temporary file and leaves
// a reason (why()) for the log. A failed patch is never shown as a box: the caller fetches the
// whole file instead.
class PatchApplier {
  public:
    explicit PatchApplier(const GameDirectory& folder);
    ~PatchApplier();
    PatchApplier(const PatchApplier&) = delete;
    PatchApplier& operator=(const PatchApplier&) = delete;

    // Prepares `entry` (its `length` must be known): maps its present file, creates its
    // temporary file with the room reserved. False (why()) when that is not possible, for
    // instance when the disk lacks the room.
    bool begin(const File& entry);
    // The next bytes of the patch; false once the patch is known to be bad (why()).
    bool feed(const char* data, std::size_t n);
    // The patch has ended: true when the new file is in place; false (why()) otherwise, the old
    // file kept.
    bool finish();
    // Drops the entry in progress and its temporary file; the old file stays.
    void abandon();

    const QString& why() const { return why_; }

  private:
    struct FreeContext {
        void operator()(ZSTD_DCtx_s* context) const;
    };
    bool fail(const QString& reason);
    bool readHeader();
    bool decode(const char* data, std::size_t n);

    const GameDirectory& folder_;
    std::optional<File> entry_;  // a copy: the caller's entry may not outlive begin()
    MappedRegion old_;
    MappedRegion out_;
    EntrySink sink_;
    std::unique_ptr<ZSTD_DCtx_s, FreeContext> decoder_;
    std::string header_;  // the frame's first bytes until its header is known
    bool headerRead_ = false;
    bool frameEnded_ = false;
    bool failed_ = false;
    std::size_t produced_ = 0;
    QString why_;
};

// Applies the whole patch `patch` to the entry's present file (begin, feed, finish); the reason
// of a failure in `why` when given.
bool applyPatch(const GameDirectory& folder, const File& entry, const std::string& patch,
                QString* why = nullptr);

}  // namespace quarnel
