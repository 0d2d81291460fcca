// The publisher's parallel bzip2 compressor: pieces cut at block size, compressed on a pool and
// joined into one ordinary stream.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "common/ManifestWriter.h"
#include "pool/WorkerPool.h"
#include "publish/CompressFile.h"
#include "publish/bzip2/BlockDigest.h"
#include "publish/bzip2/ParallelBzip2.h"
#include "publish/bzip2/PieceCutter.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// Releases the decoder's memory; the bz_stream itself stays on the caller's stack.
struct BzDecompressEnd {
    void operator()(bz_stream* s) const { BZ2_bzDecompressEnd(s); }
};

// Decodes exactly one bzip2 stream that must take every byte of `stream`.
std::string decodeOneStream(const std::string& stream) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) {
        throw std::runtime_error("BZ2_bzDecompressInit failed");
    }
    std::unique_ptr<bz_stream, BzDecompressEnd> guard(&bz);
    // libbz2 declares next_in without const but only reads from it.
    bz.next_in = const_cast<char*>(stream.data());
    bz.avail_in = static_cast<unsigned>(stream.size());
    std::string out;
    char buf[1 << 16];
    int rc = BZ_OK;
    // The output of a turn is appended before its code is judged, so the bytes that arrive
    // together with BZ_STREAM_END are kept.
    while (rc == BZ_OK) {
        bz.next_out = buf;
        bz.avail_out = sizeof buf;
        rc = BZ2_bzDecompress(&bz);
        out.append(buf, sizeof buf - bz.avail_out);
        // With the input used up and room left in buf the decoder has nothing more to give, and a
        // cut stream would keep this loop turning. A full buf is no such sign, as more output may
        // be waiting.
        if (rc == BZ_OK && bz.avail_in == 0 && bz.avail_out != 0) {
            throw std::runtime_error("the stream ends early");
        }
    }
    if (rc != BZ_STREAM_END) {
        throw std::runtime_error("libbz2 refuses the stream (code " + std::to_string(rc) + ")");
    }
    // libbz2 stops after the first stream and leaves the rest unread. A compressor that wrote one
    // stream per piece would be caught here, although bzip2 itself accepts such files.
    if (bz.avail_in != 0) {
        throw std::runtime_error("bytes after the end of the stream");
    }
    return out;
}

// Bytes of which no two neighbours are equal: each byte takes one place in a block.
std::string withoutRuns(size_t n, unsigned seed) {
    std::string s = noise(n, seed);
    // Goes left to right, so each byte is compared with a neighbour that is already settled: 5 5 6
    // becomes 5 6 6 and then 5 6 7.
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == s[i - 1]) {
            s[i] = static_cast<char>(s[i] + 1);
        }
    }
    return s;
}

struct Compressed {
    std::string stream;
    // The highest number of held pieces seen at the moments when output was handed over.
    size_t mostHeld = 0;
};

// Runs `data` through the parallel compressor in writes of `step` bytes (0: random sizes).
Compressed compressInPieces(const std::string& data, size_t step, unsigned threads = 2) {
    WorkerPool pool(threads);
    // At most three pieces a thread, so 6 for the default of two threads.
    Bzip2Pieces pieces(pool, 3 * threads);
    Compressed result;
    // The writer hands over its output through this function, which also samples the held count.
    // It refers to result and pieces, so both are declared before the writer.
    ParallelBzip2 writer(pieces, [&](const std::string& bytes) {
        result.stream += bytes;
        result.mostHeld = std::max(result.mostHeld, pieces.held().load());
    });
    // Seeded by the size of the data, so a failing run can be repeated with the same write sizes.
    std::mt19937 random(static_cast<unsigned>(data.size()));
    for (size_t at = 0; at < data.size();) {
        // A step of 0 draws 1 byte to 3 MiB for each write; the minimum cuts the last write to
        // what is left.
        const size_t n = std::min(data.size() - at, step ? step : random() % (3 << 20) + 1);
        writer.write(data.data() + at, n);
        at += n;
    }
    // Needed even when nothing was written, as for empty data, and it comes before result is
    // returned because the end of the stream is written here.
    writer.finish();
    return result;
}

// A second judge besides the library: the bzip2 program tests the stream without unpacking it to
// disk.
void expectBzip2Accepts(const std::string& stream) {
    TempDir dir;
    writeFileBytes(dir / "s.bz2", stream);
    RunResult r = runProgram({"bzip2", "-t", (dir / "s.bz2").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace

// Checks how many bytes go into one piece when they are counted as places in a block after bzip2's
// run-length stage, not as bytes of input.
TEST(PieceCutter, FillsOneBlockAsLibbz2CountsIt) {
    constexpr size_t places = PieceCutter::kBlockPlaces;
    struct Case {
        const char* name;
        std::string data;
        size_t fits;  // bytes of data that make the first piece
    };
    const std::vector<Case> cases = {
        {"one place a byte", withoutRuns(places + 10, 1), places},
        // Runs of four take five places: the worst case of the run-length stage.
        {"runs of four",
         [] {
             std::string s;
             for (int i = 0; s.size() < 1000000; ++i) {
                 // The letter changes with each group, so neighbouring groups do not merge and
                 // each run is exactly four long. Such a run is stored as its four bytes and a
                 // count, five places for four bytes.
                 s += std::string(4, static_cast<char>('a' + i % 2));
             }
             return s;
         }(),
         places / 5 * 4},
        // 255 equal bytes take five places, the 256th opens a new run.
        {"long runs", std::string(PieceCutter::kMaxPieceInput + 5, '*'),
         PieceCutter::kMaxPieceInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PieceCutter cutter;
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.data.data());
        // Offered in two parts, the first ending inside a run.
        const size_t first = cutter.take(bytes, 1001);
        // 1001 is 250 runs of four and one byte more, so the cutter has to carry an open run from
        // one call to the next.
        EXPECT_EQ(first, 1001u);
        // take() returns how many bytes it accepted, which is less than offered once the piece is
        // full.
        EXPECT_EQ(first + cutter.take(bytes + first, c.data.size() - first), c.fits);
        EXPECT_EQ(cutter.pieceBytes(), c.fits);
        // The cutter is full here; after startPiece() it must accept bytes again.
        cutter.startPiece();
        EXPECT_EQ(cutter.take(bytes, 1), 1u);
    }
}

// Each input must come out as one stream that both the library and the bzip2 program read,
// including sizes on either side of a block's edge and runs that reach over several pieces.
TEST(ParallelBzip2, WritesOneStreamThatBzip2AndLibbz2Read) {
    constexpr size_t block = PieceCutter::kBlockPlaces;
    struct Case {
        const char* name;
        std::string data;
    };
    std::string fours;
    for (int i = 0; fours.size() < 2500000; ++i) {
        // The 2500000 bytes take 3125000 places at five for every four, so this input fills more
        // blocks than its size suggests.
        fours += std::string(4, static_cast<char>(i % 3));
    }
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one byte", "x"},
        {"exactly one block", withoutRuns(block, 2)},
        {"a block and one byte", withoutRuns(block + 1, 3)},
        {"runs longer than a block", std::string(9 << 20, '*') + "end" + std::string(300, '\0')},
        {"runs of four", fours},
        {"incompressible", noise(3 << 20, 4)},
        {"text and runs", wordText(2 << 20, 5) + std::string(5 << 20, 'z') + wordText(1 << 20, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Compressed out = compressInPieces(c.data, 1 << 20);
        // The magic of bzip2 and the digit 9 for blocks of 900k.
        EXPECT_EQ(out.stream.substr(0, 4), "BZh9");
        std::string decoded;
        // Declared outside because the macro puts the statement in a block of its own. The reason
        // decodeOneStream throws with becomes part of the failure.
        ASSERT_NO_THROW(decoded = decodeOneStream(out.stream));
        EXPECT_TRUE(decoded == c.data) << decoded.size() << " bytes, not " << c.data.size();
        expectBzip2Accepts(out.stream);
    }
    // What libbz2 alone writes for no input.
    EXPECT_EQ(compressInPieces("", 1).stream, bzip2Compress(""));
}

// Six inputs of seeded random size, written in random steps by one, two and three threads in turn.
TEST(ParallelBzip2, RoundTripsRandomSizesWithinItsMemoryBound) {
    std::mt19937 random(23);
    for (int i = 0; i < 6; ++i) {
        const size_t size = random() % (6 << 20);
        SCOPED_TRACE("size " + std::to_string(size));
        // Half text, a quarter noise and the remainder one long run. The last length is a
        // difference, so the parts add up despite the rounding: 7 becomes 3 + 1 + 3.
        std::string data = wordText(size / 2, static_cast<unsigned>(i)) + noise(size / 4, 7) +
                           std::string(size - size / 2 - size / 4, static_cast<char>(i));
        const unsigned threads = 1 + static_cast<unsigned>(i % 3);
        const Compressed out = compressInPieces(data, 0, threads);
        EXPECT_TRUE(decodeOneStream(out.stream) == data);
        // The bound, and the one piece over it that a writer holds while it waits.
        EXPECT_LE(out.mostHeld, 3 * threads + 1);
    }
}

// Compresses the same file with and without the pool. The digests must agree; the bytes of the two
// .bz2 files are not compared with each other.
TEST(ParallelBzip2, CompressFileGivesTheSameDigestAndAStreamOfTheFile) {
    TempDir dir;
    const std::string data = wordText(7 << 20, 8) + noise(1 << 20, 9);
    writeFileBytes(dir / "big.dat", data);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "big.dat").c_str(), &info), 0);
    WorkerPool pool(2);
    Bzip2Pieces pieces(pool, 6);
    std::atomic<uint64_t> progress{0};
    const CompressedFile inPieces =
        compressFile(dir / "big.dat", dir / "big.dat.bz2", info, &progress, &pieces);
    const CompressedFile alone = compressFile(dir / "big.dat", dir / "alone.bz2", info);
    EXPECT_EQ(inPieces.md5, alone.md5);
    EXPECT_EQ(inPieces.sourceSize, data.size());
    // Progress counts source bytes, so it ends at the size of the file and not at that of the
    // .bz2.
    EXPECT_EQ(progress.load(), data.size());
    const std::string stream = readFileBytes(dir / "big.dat.bz2");
    EXPECT_EQ(inPieces.compressedSize, stream.size());
    EXPECT_TRUE(decodeOneStream(stream) == data);
    expectBzip2Accepts(stream);
}

// Sets the stop flag between two writes. The second write must throw instead of waiting for room,
// and the writer is then destroyed without finish().
TEST(ParallelBzip2, AStoppedPublishEndsTheWriter) {
    WorkerPool pool(2);
    std::atomic<bool> stop{false};
    // Given the address of the flag, which is declared first and so outlives the pieces.
    Bzip2Pieces pieces(pool, 6, &stop);
    ParallelBzip2 writer(pieces, [](const std::string&) {});
    const std::string data = wordText(3 << 20, 10);
    writer.write(data.data(), 1 << 20);
    stop = true;
    EXPECT_THROW(writer.write(data.data(), data.size()), std::runtime_error);
}

TEST(BlockDigest, DigestsWhatLibbz2DecodesOrDeclines) {
    // One whole stream of several blocks (levels 9 and 1, runs that decode to more than a task
    // ahead keeps, an empty content) gives the digest of its content on pools of 1, 2 and 8
    // threads; anything else gives nothing, for libbz2 to decode and name.
    const std::string text = wordText(3'000'000, 5) + noise(1'500'000, 5) +
                             std::string(6'000'000, 'r') + noise(700'000, 6);
    const std::string nine = bzip2Compress(text, 9), one = bzip2Compress(text, 1);
    std::string damaged = nine;
    damaged[damaged.size() / 3] ^= 0x04;
    std::string crc = nine;  // the combined CRC after the end magic
    crc[crc.size() - 2] ^= 0x01;
    struct Case {
        const char* what;
        std::string stream;
        bool digests;
    };
    const std::vector<Case> cases = {
        {"level 9", nine, true},
        {"level 1", one, true},
        {"empty", bzip2Compress(""), true},
        {"damaged block", damaged, false},
        {"combined CRC", crc, false},
        {"a second stream after it", nine + bzip2Compress("x"), false},
        {"cut short", nine.substr(0, nine.size() - 5), false},
        {"not bzip2", "BZh9 this is no stream at all", false},
    };
    for (const unsigned budget : {1u, 2u, 8u}) {
        WorkerPool pool(budget);
        for (const Case& c : cases) {
            const auto digest = blockParallelDigest(
                reinterpret_cast<const unsigned char*>(c.stream.data()), c.stream.size(), pool);
            ASSERT_EQ(digest.has_value(), c.digests) << c.what << ", budget " << budget;
            if (digest) {
                EXPECT_EQ(hashHex(*digest), md5Hex(decodeOneStream(c.stream)))
                    << c.what << ", budget " << budget;
            }
        }
    }
}
