/*
 * Compresses a source file to bzip2 and digests its plain bytes in the same pass, so that the MD5,
 * the sizes and the stream all describe one reading. Both public functions share compressInto(),
 * which differs only in its sink: a file put in place at the end, or a counter. Each piece read
 * goes to the digest and then to either the single bz_stream or the parallel compressor. The
 * caller's earlier stat is compared before and after the reading, and a difference ends the work
 * with an exception.
 */
#include "publish/CompressFile.h"

#include <bzlib.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Md5.h"
#include "common/UniqueFd.h"
#include "publish/AtomicFile.h"
#include "publish/PublishError.h"
#include "publish/bzip2/ParallelBzip2.h"

namespace quarnel {

namespace {

constexpr size_t kPiece = 1 << 20;

struct BzCompressEnd {
    void operator()(bz_stream* s) const { BZ2_bzCompressEnd(s); }
};

// Inode and device are compared as well, so another file put at the same path is noticed even if
// its size and times match.
bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Runs a step of the parallel compressor, its failures as the publisher's.
template <typename Step>
void inPiecesStep(const std::filesystem::path& source, Step step) {
    try {
        step();
    } catch (const PublishError&) {
        // A failure already worded for the publisher, such as one from the sink's write(), passes
        // through without a second prefix.
        throw;
    } catch (const std::exception& e) {
        throw PublishError("bzip2 compression of " + source.string() + " failed: " + e.what());
    }
}

// Takes a compressed stream and keeps only its length: what a dry run needs to know.
class CountingSink {
  public:
    void write(std::string_view bytes) { written_ += bytes.size(); }
    void write(const char*, size_t len) { written_ += len; }
    uint64_t size() const { return written_; }

  private:
    uint64_t written_ = 0;
};

// Compresses `source` into `out` (an AtomicFile or a CountingSink) as compressFile() describes.
template <typename Out>
CompressedFile compressInto(const std::filesystem::path& source, Out& out,
                            const struct stat& expected, std::atomic<uint64_t>* progress,
                            Bzip2Pieces* parallel) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        throw PublishError(systemFailure("cannot open", source.string(), errno));
    }
    // Asked of the open descriptor, so the answer concerns the very file that is read, whatever
    // happens to the path.
    struct stat before {};
    if (::fstat(in.get(), &before) != 0) {
        throw PublishError(systemFailure("cannot read", source.string(), errno));
    }
    if (!sameState(before, expected)) {
        throw PublishError(source.string() +
                           " changed while it was being published; publish again");
    }

    // Without a Bzip2Pieces, or below kParallelFrom, the file goes through the single stream on
    // this thread.
    const bool inPieces = parallel && static_cast<uint64_t>(expected.st_size) >= kParallelFrom;
    Md5 md5;
    if (!md5.init()) {
        throw PublishError("cannot start an MD5 digest for " + source.string());
    }
    bz_stream bz{};
    // Block size 9 (900,000 bytes), no messages, the default work factor.
    int rc = BZ2_bzCompressInit(&bz, 9, 0, 0);
    if (rc != BZ_OK) {
        throw PublishError("cannot start bzip2 compression for " + source.string() + " (code " +
                           std::to_string(rc) + ")");
    }
    // Set only once the initialisation has succeeded; from here each exit, by exception too,
    // releases the compressor's memory.
    std::unique_ptr<bz_stream, BzCompressEnd> bzGuard(&bz);

    std::optional<ParallelBzip2> pieces;
    if (inPieces) {
        pieces.emplace(*parallel, [&out](const std::string& bytes) { out.write(bytes); });
    }
    std::vector<char> inBuf(kPiece);
    std::vector<char> outBuf(kPiece);
    CompressedFile result;
    auto drain = [&](int action) {
        // Runs the compressor until it has taken all input (BZ_RUN) or ended the stream
        // (BZ_FINISH), writing what it produces.
        while (true) {
            bz.next_out = outBuf.data();
            bz.avail_out = static_cast<unsigned>(outBuf.size());
            int r = BZ2_bzCompress(&bz, action);
            // May be zero bytes: bzip2 holds input back until a block is full.
            out.write(outBuf.data(), outBuf.size() - bz.avail_out);
            if (action == BZ_RUN && r == BZ_RUN_OK && bz.avail_in == 0) {
                return;
            }
            if (action == BZ_FINISH && r == BZ_STREAM_END) {
                return;
            }
            // The codes let through mean that work is left, as when the output buffer filled up:
            // the loop goes round with the buffer emptied. Each other code ends the compression.
            if (r != BZ_RUN_OK && r != BZ_FINISH_OK) {
                throw PublishError("bzip2 compression of " + source.string() + " failed (code " +
                                   std::to_string(r) + ")");
            }
        }
    };
    while (true) {
        ssize_t got = ::read(in.get(), inBuf.data(), inBuf.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PublishError(systemFailure("cannot read", source.string(), errno));
        }
        if (got == 0) {
            break;
        }
        if (!md5.update(inBuf.data(), static_cast<size_t>(got))) {
            throw PublishError("MD5 digest of " + source.string() + " failed");
        }
        if (pieces) {
            inPiecesStep(source, [&] { pieces->write(inBuf.data(), static_cast<size_t>(got)); });
        } else {
            // `got` is above zero here, which matters because BZ_RUN without input is an error to
            // bzip2.
            bz.next_in = inBuf.data();
            bz.avail_in = static_cast<unsigned>(got);
            drain(BZ_RUN);
        }
        result.sourceSize += static_cast<uint64_t>(got);
        if (progress) {
            // Relaxed is enough for a bare count that orders no other data. The bytes stay counted
            // if a later step throws.
            progress->fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
        }
    }
    if (pieces) {
        inPiecesStep(source, [&] { pieces->finish(); });
    } else {
        // Writes out the blocks still held back and the stream's trailer; for an empty source this
        // is the whole output.
        drain(BZ_FINISH);
    }

    struct stat after {};
    // The byte count is checked besides the state: if 100 bytes were expected and the reading
    // ended after 90, the result is refused even where the stat matches.
    if (::fstat(in.get(), &after) != 0 || !sameState(after, expected) ||
        result.sourceSize != static_cast<uint64_t>(expected.st_size)) {
        throw PublishError(source.string() +
                           " changed while it was being published; publish again");
    }
    if (!md5.final(result.md5)) {
        throw PublishError("MD5 digest of " + source.string() + " failed");
    }
    // Read after the stream has ended, so that its last bytes are counted.
    result.compressedSize = out.size();
    return result;
}

}  // namespace

CompressedFile compressFile(const std::filesystem::path& source,
                            const std::filesystem::path& target, const struct stat& expected,
                            std::atomic<uint64_t>* progress, Bzip2Pieces* parallel) {
    AtomicFile out(target);
    const CompressedFile result = compressInto(source, out, expected, progress, parallel);
    // Reached only when compressInto() returned; if it throws, `out` goes uncommitted and the
    // target stays as it was.
    out.commit();
    return result;
}

CompressedFile measureCompression(const std::filesystem::path& source, const struct stat& expected,
                                  std::atomic<uint64_t>* progress, Bzip2Pieces* parallel) {
    CountingSink out;
    return compressInto(source, out, expected, progress, parallel);
}

}  // namespace quarnel
