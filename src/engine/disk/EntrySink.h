#pragma once

#include <openssl/evp.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/Md5Digest.h"
#include "common/UniqueFd.h"
#include "engine/disk/OutputBound.h"
#include "engine/disk/PlacedFiles.h"
#include "engine/failure/Failure.h"
#include "engine/manifest/File.h"

namespace quarnel {

// Where one entry's content goes on its way to the disk, whichever way it is received (a stream
// decoded in order, a batch entry decoded by a worker, the blocks of a large file, a patch): a
// temporary file beside its target (openTempBeside), written from its start; every write is
// bounded (OutputBound), its first bytes are kept and it is digested as it is written. At the end
// the content is committed over the target when its digest matches the entry's, or discarded.
//
// Used by one thread at a time; a sink moves to the worker that writes it.
class EntrySink {
  public:
    // Why a write was refused: `error` is OutputBound::pastLength (the output would pass the
    // entry's listed length) or a system error (ENOSPC also when the bound saw the disk fill);
    // `written` of the `wanted` bytes reached the file.
    struct Refusal {
        int error = 0;
        std::size_t written = 0, wanted = 0;
    };
    // The content's length and digest at one moment, to go back to (rollBack).
    class Mark {
      public:
        Mark();

      private:
        friend class EntrySink;
        std::uint64_t written_ = 0;
        std::size_t headLength_ = 0;
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest_;
    };

    // Nothing open.
    EntrySink();
    // Content written to `output` from its start, without a bound and without a target (a
    // decoder's own tests and tools).
    explicit EntrySink(UniqueFd output);
    // Removes a temporary file that was neither committed nor kept.
    ~EntrySink();
    EntrySink(EntrySink&& other) noexcept;
    EntrySink& operator=(EntrySink&& other) noexcept;
    EntrySink(const EntrySink&) = delete;
    EntrySink& operator=(const EntrySink&) = delete;

    // Makes the temporary file of the target `name` in the folder `folder` (a stale one of an
    // ended run is replaced) for the content of `entry`; 0, or the system error (the sink stays
    // closed).
    int create(UniqueFd folder, const std::string& name, const File& entry);
    // Goes on with the temporary file `temp` beside the target `name`, kept from an earlier
    // attempt: its first `keptLength` bytes are read back and digested as if just written, and
    // anything after them is cut off. False when the file is not there or shorter.
    bool resume(UniqueFd folder, const std::string& name, const std::string& temp,
                const File& entry, std::uint64_t keptLength);

    bool isOpen() const { return output_.valid(); }
    int fd() const { return output_.get(); }
    int folderFd() const { return folder_.get(); }
    const std::string& tempName() const { return tempName_; }
    const std::string& targetName() const { return targetName_; }
    std::uint64_t written() const { return written_; }
    const unsigned char* head() const { return head_; }
    std::size_t headLength() const { return headLength_; }

    // Appends `n` bytes to the content: bounded, kept as its first bytes, digested, written at
    // written(). Nothing on success; the refusal otherwise (the content is then no longer whole).
    // Throws std::bad_alloc when the digest cannot go on.
    std::optional<Refusal> append(const char* data, std::size_t n);
    // Counts `n` bytes that are already in the file at written() (a mapping wrote them) as
    // content: kept as first bytes and digested, not written again.
    void adopt(const char* data, std::size_t n);
    // Empties the content: the file is cut to nothing and the digest starts over. False (errno)
    // when the file could not be cut.
    bool restart();
    void mark(Mark& at) const;
    // Back to the content of `at`; what was written after it is overwritten by the next appends
    // (finish() cuts what is left beyond the content).
    void rollBack(const Mark& at);
    // Cuts the file to the content's length (after a rollBack); false (errno) when that failed.
    bool finish();

    // The content's digest; false when the digest failed. Once only.
    bool digest(Md5Digest& out);
    // Digests the content and, when it has `entry`'s digest, gives the temporary file the
    // target's permissions (or execute bits for a new program) and renames it over the target.
    // Closes the sink in every case. Nothing when the target now holds the new content;
    // HashMismatch when the digest differs (the temporary file is gone, the target kept: the
    // step goes on); FileNotWritten or WriteFailed when closing, permissions or rename failed
    // (the temporary file is gone). Afterwards placed() holds the new file's status.
    std::optional<Failure> commit(const File& entry);
    // The content passed the entry's length: refused like content that fails its digest
    // (HashMismatch, the temporary file removed).
    Failure refuse(const File& entry);
    // Removes the temporary file; the target stays as it was.
    void discard();
    // Closes the sink and leaves the temporary file where it is (kept for a resume).
    void keep();

    // Once committed: the new file's size and modification time (none when unknown).
    const std::optional<PlacedStatus>& placed() const { return placed_; }

  private:
    void startDigest();
    void close();

    UniqueFd folder_;
    UniqueFd output_;
    std::string tempName_;
    std::string targetName_;
    OutputBound bound_;
    std::uint64_t written_ = 0;
    unsigned char head_[4]{};
    std::size_t headLength_ = 0;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest_;
    std::optional<PlacedStatus> placed_;
};

// Makes the temporary file of the target `name` in the folder `folderFd` (GameDirectory::tempName,
// a stale one of an ended run replaced), read-write, never through a link: the one place that
// makes a file beside its target. An invalid descriptor with errno when it cannot be made.
UniqueFd openTempBeside(int folderFd, const std::string& name, std::string& tempName);

// A failed write of the temporary file of the entry `path`: `written` of `wanted` bytes, the
// system error.
Failure writeFailure(const QString& path, std::size_t written, std::size_t wanted, int error);

}  // namespace quarnel
