#include "engine/bzip2/Bzip2BlockDecoder.h"

#include <bzlib.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/bzip2/FastBzip2Block.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

// A wait of the thread that feeds the decoder (for the workers to catch up, or to settle an end):
// when it is a task of the pool, the pool may run another task on this core meanwhile, so that a
// worker still queued gets a thread. The workers' own waits (for a piece, for their turn, for the
// bytes to join) are for the feeder or for a worker that runs: they keep their place in the
// budget, so the decoder adds at most the feeder to the threads the budget allows.
template <class Predicate>
void sleepOn(std::condition_variable& changed, std::unique_lock<std::mutex>& guard,
             Predicate done) {
    // Tests first, so that a condition already met does not announce a blocked worker to the pool.
    if (!done()) {
        const WorkerPool::Blocking asleep;
        changed.wait(guard, done);
    }
}

// What a message shows of a received block of data.
constexpr std::size_t messageTextLimit = 1024;

// libbz2's allocations for one worker, kept for the next block: a decoder allocates the same
// few buffers (3.6 MB at level 9) for every stream it decodes.
class DecoderArena {
  public:
    DecoderArena() = default;
    DecoderArena(const DecoderArena&) = delete;
    DecoderArena& operator=(const DecoderArena&) = delete;
    ~DecoderArena() {
        for (const Block& b : spare_) {
            std::free(b.memory);
        }
        for (const Block& b : live_) {
            std::free(b.memory);
        }
    }

    // Reuses a spare block only when its size matches exactly, otherwise asks malloc. The contents
    // of a reused block are left as they were. A null return makes libbz2 report BZ_MEM_ERROR,
    // which the worker turns into a memory failure.
    static void* allocate(void* opaque, int items, int size) {
        auto* arena = static_cast<DecoderArena*>(opaque);
        const std::size_t bytes = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
        void* memory = nullptr;
        for (std::size_t i = 0; i < arena->spare_.size(); ++i) {
            if (arena->spare_[i].size == bytes) {
                memory = arena->spare_[i].memory;
                arena->spare_.erase(arena->spare_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (!memory) {
            memory = std::malloc(bytes);
            if (!memory) {
                return nullptr;
            }
        }
        arena->live_.push_back({memory, bytes});
        return memory;
    }

    // Moves the block from the live list to the spare list instead of freeing it. A pointer that
    // is not in the live list changes nothing there.
    static void release(void* opaque, void* memory) {
        auto* arena = static_cast<DecoderArena*>(opaque);
        for (std::size_t i = 0; i < arena->live_.size(); ++i) {
            if (arena->live_[i].memory == memory) {
                arena->spare_.push_back(arena->live_[i]);
                arena->live_.erase(arena->live_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        // At most four blocks are kept; the one released longest ago goes first.
        while (arena->spare_.size() > 4) {
            std::free(arena->spare_.front().memory);
            arena->spare_.erase(arena->spare_.begin());
        }
    }

  private:
    struct Block {
        void* memory;
        std::size_t size;
    };
    // A block is in exactly one of the two lists, so the destructor frees each of them once, even
    // if a decoder was not ended.
    std::vector<Block> live_, spare_;
};

struct DecoderEnd {
    void operator()(bz_stream* stream) const { BZ2_bzDecompressEnd(stream); }
};

// Reads up to 32 bits, most significant first, from any bit position. For the byte 0xA5
// (10100101), three bits from bit 1 are 010, that is 2. A count of zero touches no data.
std::uint32_t bitsAt(const unsigned char* data, std::uint64_t bit, unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t b = bit + i;
        value = (value << 1) | ((data[b / 8] >> (7 - b % 8)) & 1u);
    }
    return value;
}

// Appends bits to a byte vector, most significant bit first.
class BitWriter {
  public:
    explicit BitWriter(std::vector<unsigned char>& out) : out_(out) { out_.clear(); }

    // Writes the lowest `count` bits of `value`, highest of them first, and opens a new zero byte
    // whenever the last one is full. On an empty writer, put(5, 3) leaves one byte, 0xA0.
    void put(std::uint64_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            if (bits_ % 8 == 0) {
                out_.push_back(0);
            }
            if ((value >> i) & 1u) {
                out_.back() |= static_cast<unsigned char>(0x80u >> (bits_ % 8));
            }
            ++bits_;
        }
    }

    std::uint64_t bits() const { return bits_; }

    // `count` bits of `src` from bit `from`.
    void putRange(const unsigned char* src, std::uint64_t from, std::uint64_t count) {
        // Single bits are copied until the output stands on a byte boundary; from there whole
        // bytes can be stored directly.
        while (bits_ % 8 != 0 && count > 0) {
            put(bitsAt(src, from, 1), 1);
            ++from;
            --count;
        }
        const std::size_t whole = static_cast<std::size_t>(count / 8);
        const unsigned r = static_cast<unsigned>(from % 8);
        const unsigned char* p = src + from / 8;
        const std::size_t at = out_.size();
        out_.resize(at + whole);
        unsigned char* o = out_.data() + at;
        if (r == 0) {
            std::memcpy(o, p, whole);
        } else {
            for (std::size_t i = 0; i < whole; ++i) {
                // Each output byte takes its high bits from one source byte and its low bits from
                // the next: with r = 3 it is p[i] << 3 joined with p[i + 1] >> 5. The last byte
                // read still holds bits of the range, so nothing past the range's last byte is
                // touched. r = 0 has its own branch because it needs no second byte.
                o[i] = static_cast<unsigned char>((p[i] << r) | (p[i + 1] >> (8 - r)));
            }
        }
        bits_ += whole * 8;
        const std::uint64_t rest = from + whole * 8;
        put(bitsAt(src, rest, static_cast<unsigned>(count % 8)), static_cast<unsigned>(count % 8));
    }

  private:
    std::vector<unsigned char>& out_;
    std::uint64_t bits_ = 0;
};

// A small complete block of the given level whose length in bits leaves `residue` over eight:
// put before a damaged block, it makes that block's bytes line up with the stream's, so the
// byte at which libbz2 stops is the stream's byte.
struct PrefixBlock {
    std::vector<unsigned char> bytes;  // a whole stream; the block is its bits from 32 on
    std::uint64_t bits = 0;
};

// The first call for a level builds its blocks, one for each length modulo 8, by compressing a
// text that grows by a letter per round. Later calls only look them up. The returned pointer stays
// valid, because a level's vector is sized once and the table is static. It is null when no block
// of that residue was found.
const PrefixBlock* prefixBlock(char level, unsigned residue) {
    static std::mutex lock;
    static std::vector<std::vector<PrefixBlock>> table(10);
    const unsigned l = static_cast<unsigned>(level - '0');
    std::lock_guard guard(lock);
    std::vector<PrefixBlock>& blocks = table[l];
    if (blocks.empty()) {
        blocks.resize(8);
        unsigned found = 0;
        std::string input;
        for (unsigned i = 0; i < 400 && found < 8; ++i) {
            input += static_cast<char>('a' + (i * 7) % 26);
            std::vector<unsigned char> out(input.size() + 700);
            unsigned int length = static_cast<unsigned int>(out.size());
            if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length, input.data(),
                                         static_cast<unsigned int>(input.size()),
                                         static_cast<int>(l), 0, 0) != BZ_OK) {
                break;
            }
            out.resize(length);
            Bzip2BlockScanner scanner;
            std::vector<Bzip2BlockScanner::Boundary> magics;
            scanner.scan(out.data(), out.size(), magics);
            // Exactly one block magic followed by the end magic is wanted; otherwise the distance
            // between them would not be the length of a single block.
            if (magics.size() != 2 || magics[1].kind != Bzip2BlockScanner::Kind::End) {
                continue;
            }
            // The block runs from the end of the header to the end magic. With the end magic at
            // bit 301 it is 301 - 32 = 269 bits long, which leaves 5 over eight.
            const std::uint64_t bits = magics[1].bit - Bzip2BlockScanner::headerBits;
            if (blocks[bits % 8].bits == 0) {
                blocks[bits % 8] = {out, bits};
                ++found;
            }
        }
    }
    return blocks[residue].bits ? &blocks[residue] : nullptr;
}

}  // namespace

// A stretch of the stream between two cuts. Its limits are bit positions in the whole stream,
// while `bytes` holds whole bytes, so its first and last byte may also contain bits of the
// neighbouring pieces.
struct Bzip2BlockDecoder::Piece {
    std::uint64_t startBit = 0, endBit = 0;
    std::uint64_t firstByte = 0;  // the stream byte of bytes[0]
    std::vector<unsigned char> bytes;
    bool startsAtEnd = false;  // begins at an end-of-stream magic: only ever joined
    bool taken = false;        // a worker has it (under lock_)
    // Set by the worker that joins this piece to its own range and polled by the worker that may
    // be decoding it, without the lock; hence atomic.
    std::atomic<bool> absorbed{false};
};

// One decoding thread.
class Bzip2BlockDecoder::Worker {
  public:
    explicit Worker(Bzip2BlockDecoder& d)
        : d_(d),
          chunks_(d.options_.bufferedChunks, std::vector<char>(d.options_.chunkSize)),
          lengths_(d.options_.bufferedChunks) {}

    void run() {
        for (;;) {
            std::shared_ptr<Piece> piece;
            {
                std::unique_lock guard(d_.lock_);
                d_.changed_.wait(guard, [&] {
                    if (d_.stopping_ || d_.failed_) {
                        return true;
                    }
                    for (const auto& p : d_.pieces_) {
                        if (!p->taken && !p->startsAtEnd) {
                            piece = p;
                            return true;
                        }
                    }
                    return false;
                });
                if (!piece) {
                    return;
                }
                piece->taken = true;
            }
            decodeRange(piece);
        }
    }

  private:
    // The bits one attempt decodes: the head piece, the pieces joined to it, and possibly the
    // bytes received after a possible end of the stream.
    struct Range {
        // `realEnd` is where the pieces cut so far end; `end` lies beyond it only while
        // provisional bytes are attached.
        std::shared_ptr<Piece> head;
        std::vector<std::shared_ptr<Piece>> parts;
        std::shared_ptr<Piece> provisional;
        std::uint64_t start = 0, realEnd = 0, end = 0;
    };
    // Within means the data is wrong inside the range itself. NeedsMore means the decoder ran past
    // the range's bits, so the cut at its end may have been a chance magic. Dropped, the default,
    // means the result is of no use to anyone.
    enum class Kind { Success, Within, NeedsMore, Dropped, WriteFailed, Memory };
    struct Attempt {
        Kind kind = Kind::Dropped;
        Failure failure;
        std::uint32_t crc = 0;
    };

    void decodeRange(const std::shared_ptr<Piece>& head) {
        Range range;
        range.head = head;
        range.parts = {head};
        range.start = head->startBit;
        range.realEnd = range.end = head->endBit;
        for (;;) {
            Attempt a = attempt(range);
            if (a.kind == Kind::Success && range.provisional) {
                // A block that ends exactly where the received bytes end: whether a magic follows
                // is not known yet, so it is decoded again once the next piece is cut.
                a.kind = Kind::NeedsMore;
            }
            switch (a.kind) {
                case Kind::Dropped:
                    return;
                case Kind::Success: {
                    std::lock_guard guard(d_.lock_);
                    d_.combinedCrc_ = ((d_.combinedCrc_ << 1) | (d_.combinedCrc_ >> 31)) ^ a.crc;
                    d_.resolvedUpTo_ = range.realEnd;
                    d_.resolvedWritten_ = d_.sink_.written();
                    for (const auto& part : range.parts) {
                        d_.inFlight_ -= part->bytes.size();
                    }
                    d_.pieces_.pop_front();
                    d_.changed_.notify_all();
                    return;
                }
                case Kind::Within:
                    fail(locate(range, a.failure));
                    return;
                case Kind::WriteFailed:
                case Kind::Memory:
                    fail(a.failure);
                    return;
                case Kind::NeedsMore:
                    rollBack();
                    if (!join(range)) {
                        return;
                    }
                    break;
            }
        }
    }

    void fail(const Failure& failure) {
        std::lock_guard guard(d_.lock_);
        // The first failure is kept and later ones are ignored. It is stored under the same lock
        // as failed_, so whoever sees the flag and then takes the lock finds the failure set.
        if (!d_.failure_) {
            d_.failure_ = failure;
        }
        d_.failed_ = true;
        d_.changed_.notify_all();
    }

    // Extends the range by the next piece, or by the bytes after a possible end. False when the
    // decoder stops meanwhile.
    bool join(Range& range) {
        std::unique_lock guard(d_.lock_);
        for (;;) {
            if (d_.stopping_ || d_.failed_) {
                d_.joinWaiting_ = false;
                return false;
            }
            if (d_.pieces_.size() >= 2 && d_.pieces_[1]->startBit == range.realEnd) {
                std::shared_ptr<Piece> next = d_.pieces_[1];
                next->absorbed = true;
                d_.pieces_.erase(d_.pieces_.begin() + 1);
                range.parts.push_back(next);
                range.realEnd = range.end = next->endBit;
                range.provisional.reset();
                d_.changed_.notify_all();  // its worker, if any, drops it
                break;
            }
            if (d_.provisional_ && d_.provisional_->startBit == range.realEnd &&
                d_.provisional_->endBit > range.end) {
                range.provisional = d_.provisional_;
                range.end = range.provisional->endBit;
                break;
            }
            d_.joinWaiting_ = true;
            d_.joinWaitGeneration_ = d_.provisionalGeneration_;
            d_.changed_.notify_all();
            d_.changed_.wait(guard);
        }
        d_.joinWaiting_ = false;
        return true;
    }

    // Wraps the range in a header and an end trailer, so that libbz2 sees a complete stream that
    // starts on a byte boundary.
    void buildInput(const Range& range, std::vector<unsigned char>& joined) {
        const unsigned char* src = nullptr;
        std::uint64_t first = 0;
        sourceOf(range, joined, src, first);
        const std::uint64_t from = range.start - first * 8;
        const std::uint64_t count = range.end - range.start;
        input_.reserve(static_cast<std::size_t>(count / 8 + 32));
        BitWriter writer(input_);
        writer.put(0x425a68, 24);  // "BZh"
        writer.put(static_cast<unsigned char>(d_.level_), 8);
        writer.putRange(src, from, count);
        // A stream of this one block: its CRC is also the stream's combined CRC.
        crc_ = count >= 80 ? bitsAt(src, from + 48, 32) : 0;
        writer.put(Bzip2BlockScanner::endMagic, 48);
        writer.put(crc_, 32);
    }

    // The stream's bytes that hold the range: `src`, whose first byte is the stream's `first`;
    // returns how many there are.
    static std::size_t sourceOf(const Range& range, std::vector<unsigned char>& joined,
                                const unsigned char*& src, std::uint64_t& first) {
        // A single piece is used in place, without a copy. Otherwise `src` points into `joined`,
        // which the caller must keep for as long as it reads `src`.
        if (range.parts.size() == 1 && !range.provisional) {
            src = range.head->bytes.data();
            first = range.head->firstByte;
            return range.head->bytes.size();
        }
        joined.clear();
        first = range.head->firstByte;
        std::uint64_t endByte = first;
        auto add = [&](const Piece& p) {
            // Neighbouring pieces share a byte when the cut fell inside it. With a cut at bit 83
            // the first piece holds bytes up to 10 and the next one starts with byte 10, so one
            // byte is skipped; with a cut at bit 80 none is.
            const std::size_t skip = static_cast<std::size_t>(endByte - p.firstByte);
            joined.insert(joined.end(), p.bytes.begin() + static_cast<std::ptrdiff_t>(skip),
                          p.bytes.end());
            endByte = p.firstByte + p.bytes.size();
        };
        for (const auto& part : range.parts) {
            add(*part);
        }
        if (range.provisional) {
            add(*range.provisional);
        }
        src = joined.data();
        return joined.size();
    }

    Attempt attempt(Range& range) {
        if (std::optional<Attempt> quick = attemptFast(range)) {
            return *quick;
        }
        {
            // The joined copy is released at the end of this scope, before the decoding, because
            // input_ then holds all that libbz2 needs.
            std::vector<unsigned char> joined;
            buildInput(range, joined);
        }
        return attemptWithLibbz2(range);
    }

    // The block decoded by the fast decoder straight from the stream's bytes, when it is plainly
    // intact and ends exactly where the range ends. Nothing when libbz2 is to decode it; then
    // nothing of the fast decoder's output is kept.
    std::optional<Attempt> attemptFast(const Range& range) {
        const std::size_t chunkSize = d_.options_.chunkSize;
        if (chunkSize < FastBzip2Block::minimumCapacity) {
            return std::nullopt;
        }
        const unsigned char* src = nullptr;
        std::uint64_t first = 0;
        std::vector<unsigned char> joined;
        const std::size_t size = sourceOf(range, joined, src, first);
        const std::uint64_t from = range.start - first * 8;
        // The block must end on the very bit where the range ends. If it is shorter or longer, the
        // cut or the data is in doubt, and libbz2 makes the decision.
        if (!fast_->read(src, size, from, d_.level_) ||
            fast_->endBit() != from + (range.end - range.start)) {
            return std::nullopt;
        }
        crc_ = fast_->storedCrc();
        Attempt result;
        front_ = false;
        filled_ = 0;
        for (;;) {
            if (dropped(range)) {
                return result;
            }
            // Until this range is the oldest, each chunk goes into the next free buffer, so that
            // the earlier ones survive. Afterwards the first buffer is reused, because deliver()
            // writes it out at once.
            char* out = chunks_[front_ ? 0 : filled_].data();
            const std::size_t produced =
                fast_->produce(reinterpret_cast<unsigned char*>(out), chunkSize);
            if (produced == 0) {
                break;
            }
            if (!deliver(range, out, produced, result)) {
                return result;
            }
        }
        // The block's integrity is known only after its last byte, when part of it may be in the
        // file already. That part has to be undone before libbz2 decodes the same range from its
        // start.
        if (!fast_->intact()) {
            // Only the oldest range has written anything; the others merely drop what they kept.
            if (front_) {
                rollBack();
            }
            filled_ = 0;
            return std::nullopt;
        }
        result.kind = Kind::Success;
        result.crc = crc_;
        return finishAsOldest(range, result);
    }

    Attempt attemptWithLibbz2(Range& range) {
        Attempt result;
        bz_stream stream{};
        stream.bzalloc = &DecoderArena::allocate;
        stream.bzfree = &DecoderArena::release;
        stream.opaque = &arena_;
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
            result.kind = Kind::Memory;
            result.failure.memory = true;
            return result;
        }
        const std::unique_ptr<bz_stream, DecoderEnd> decoder(&stream);
        stream.next_in = reinterpret_cast<char*>(input_.data());
        stream.avail_in = static_cast<unsigned int>(input_.size());
        // A repeated attempt starts as if it were not the oldest. It finds out again in deliver()
        // or finishAsOldest(), which then take a fresh write position and digest snapshot.
        front_ = false;
        filled_ = 0;
        const std::size_t chunkSize = d_.options_.chunkSize;
        const std::uint64_t givenBits = Bzip2BlockScanner::headerBits + (range.end - range.start);
        for (;;) {
            if (dropped(range)) {
                return result;
            }
            char* out = chunks_[front_ ? 0 : filled_].data();
            stream.next_out = out;
            stream.avail_out = static_cast<unsigned int>(chunkSize);
            const int rc = BZ2_bzDecompress(&stream);
            const std::size_t produced = chunkSize - stream.avail_out;
            if (rc == BZ_MEM_ERROR) {
                result.kind = Kind::Memory;
                result.failure.memory = true;
                return result;
            }
            const std::uint64_t consumed = stream.total_in_lo32;
            if (rc != BZ_OK && rc != BZ_STREAM_END) {
                // With 1000 bits given, an error after 125 bytes lies within them, and one after
                // 126 bytes has used appended bits. With 1003 bits, byte 126 is already shared
                // with the appended trailer, so that error also counts as needing more.
                if (consumed * 8 > givenBits) {
                    result.kind = Kind::NeedsMore;  // it read into what was appended
                } else {
                    result.kind = Kind::Within;
                    result.failure = damageAt(range, consumed, rc);
                }
                return finishAsOldest(range, result);
            }
            if (produced > 0 && !deliver(range, out, produced, result)) {
                return result;
            }
            if (rc == BZ_STREAM_END) {
                // The appended trailer ends in the last input byte, so a stream that ends at the
                // intended place leaves no input over.
                if (stream.avail_in != 0) {
                    // An end-of-stream magic inside the bits given: the stream ends there.
                    result.kind = Kind::Within;
                    result.failure = damageAt(range, consumed, BZ_DATA_ERROR);
                    return finishAsOldest(range, result);
                }
                result.kind = Kind::Success;
                result.crc = crc_;
                return finishAsOldest(range, result);
            }
            // All input is used and the output buffer still has room, so the decoder is waiting
            // for more bits. A full buffer says nothing yet, as more output may be pending.
            if (stream.avail_in == 0 && produced < chunkSize) {
                result.kind = Kind::NeedsMore;
                return finishAsOldest(range, result);
            }
        }
    }

    // Decodes the damaged range again behind a prefix block that lines its bytes up with the
    // stream's, to name the exact byte where the decoder stops.
    Failure locate(const Range& range, Failure failure) {
        const unsigned residue = static_cast<unsigned>(range.start % 8);
        const PrefixBlock* prefix = prefixBlock(d_.level_, residue);
        if (!prefix) {
            return failure;
        }
        std::vector<unsigned char> joined;
        const unsigned char* src = nullptr;
        std::uint64_t first = 0;
        sourceOf(range, joined, src, first);
        std::vector<unsigned char> input;
        BitWriter writer(input);
        writer.put(0x425a68, 24);
        writer.put(static_cast<unsigned char>(d_.level_), 8);
        writer.putRange(prefix->bytes.data(), Bzip2BlockScanner::headerBits, prefix->bits);
        const std::uint64_t shift = writer.bits();  // where the range begins in `input`
        writer.putRange(src, range.start - first * 8, range.end - range.start);
        writer.put(Bzip2BlockScanner::endMagic, 48);
        writer.put(0, 32);
        bz_stream stream{};
        stream.bzalloc = &DecoderArena::allocate;
        stream.bzfree = &DecoderArena::release;
        stream.opaque = &arena_;
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
            return failure;
        }
        const std::unique_ptr<bz_stream, DecoderEnd> decoder(&stream);
        stream.next_in = reinterpret_cast<char*>(input.data());
        stream.avail_in = static_cast<unsigned int>(input.size());
        int rc = BZ_OK;
        while (rc == BZ_OK && !d_.stopping_) {
            stream.next_out = chunks_[0].data();
            stream.avail_out = static_cast<unsigned int>(chunks_[0].size());
            rc = BZ2_bzDecompress(&stream);
            if (rc == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) {
                break;
            }
        }
        // The second run counts only if it fails inside the range itself. If it ends well, is
        // stopped early or stops within the prefix, the estimate made by damageAt() stands.
        if (rc == BZ_OK || rc == BZ_STREAM_END || stream.total_in_lo32 * 8 <= shift) {
            return failure;  // not the same failure: keep the estimate
        }
        const auto stopped = static_cast<std::int64_t>(stream.total_in_lo32) - 1;
        // Both positions have the same remainder modulo 8, so the division is exact. It is signed
        // because the prefix can place the range later than it is in the stream. For a range at
        // bit 32 and a shift of 432 the offset is -50; after 60 bytes read, the stop at input byte
        // 59 is stream byte 9.
        const auto offset =
            (static_cast<std::int64_t>(range.start) - static_cast<std::int64_t>(shift)) / 8;
        failure.byte = static_cast<std::uint64_t>(stopped + offset);
        failure.code = rc;
        return failure;
    }

    Failure damageAt(const Range& range, std::uint64_t consumed, int rc) const {
        // The decoder stopped in the input byte `consumed - 1`; in the stream that is the bits
        // from `low`. It needed no bit beyond the range.
        const std::uint64_t low =
            range.start - Bzip2BlockScanner::headerBits + 8 * (consumed > 0 ? consumed - 1 : 0);
        const std::uint64_t last = std::min(low + 7, range.end - 1);
        Failure f;
        f.result = Result::Damaged;
        f.code = rc;
        f.byte = last / 8;
        return f;
    }

    // Asked between chunks, so that a worker whose piece was joined elsewhere, or whose decoder
    // has ended, gives up soon.
    bool dropped(const Range& range) const {
        return d_.stopping_ || d_.failed_ || range.head->absorbed;
    }

    // Waits until the range is the oldest; false when it was dropped meanwhile.
    bool becomeOldest(const Range& range) {
        if (front_) {
            return true;
        }
        {
            std::unique_lock guard(d_.lock_);
            d_.changed_.wait(guard, [&] {
                return dropped(range) || (!d_.pieces_.empty() && d_.pieces_.front() == range.head);
            });
            if (dropped(range)) {
                return false;
            }
        }
        front_ = true;
        d_.sink_.mark(start_);
        startOffset_ = d_.sink_.written();
        return true;
    }

    // Success and failures are acted on only by the oldest range, with its kept output written.
    Attempt finishAsOldest(const Range& range, Attempt result) {
        if (!becomeOldest(range)) {
            return Attempt{};
        }
        // Only a success writes the kept chunks here. For other results they stay unwritten, and
        // the next attempt starts over with filled_ at zero.
        if (result.kind == Kind::Success && !flush(result)) {
            return result;
        }
        return result;
    }

    // Output of the range: written at once by the oldest range, kept otherwise.
    bool deliver(const Range& range, char* out, std::size_t length, Attempt& result) {
        if (!front_) {
            // The chunk is already in its buffer, so keeping it takes no more than noting its
            // length and moving on to the next buffer.
            lengths_[filled_] = length;
            ++filled_;
            bool oldest = false;
            {
                std::lock_guard guard(d_.lock_);
                oldest = !d_.pieces_.empty() && d_.pieces_.front() == range.head;
            }
            // A younger range goes on while a buffer is free. With four buffers, the fourth chunk
            // makes it wait until it is the oldest; this bounds the memory of a worker that is
            // ahead.
            if (!oldest && filled_ < chunks_.size()) {
                return true;
            }
            if (!becomeOldest(range)) {
                return false;
            }
            return flush(result);
        }
        return write(out, length, result);
    }

    bool flush(Attempt& result) {
        for (std::size_t i = 0; i < filled_; ++i) {
            if (!write(chunks_[i].data(), lengths_[i], result)) {
                return false;
            }
        }
        filled_ = 0;
        return true;
    }

    bool write(const char* data, std::size_t length, Attempt& result) {
        if (const auto refused = d_.sink_.append(data, length)) {
            result.kind = Kind::WriteFailed;
            result.failure.result = Result::WriteFailed;
            result.failure.written = refused->written;
            result.failure.wanted = refused->wanted;
            result.failure.error = refused->error;
            return false;
        }
        return true;
    }

    // A range that turned out to need more bits forgets what it wrote.
    void rollBack() {
        if (d_.sink_.written() != startOffset_) {
            d_.sink_.rollBack(start_);
            d_.rolledBack_ = true;
        }
    }

    Bzip2BlockDecoder& d_;
    const FastBzip2Block::Lease fast_ = FastBzip2Block::lease();
    DecoderArena arena_;
    std::vector<unsigned char> input_;
    std::uint32_t crc_ = 0;
    std::vector<std::vector<char>> chunks_;
    std::vector<std::size_t> lengths_;
    std::size_t filled_ = 0;
    bool front_ = false;
    std::uint64_t startOffset_ = 0;
    EntrySink::Mark start_;  // the content as it was when the range became the oldest
};

Bzip2BlockDecoder::Bzip2BlockDecoder(EntrySink& sink, Options options)
    : sink_(sink), options_(std::move(options)) {
    scanner_.addFalseBoundaries(options_.falseBoundaries);
    if (options_.resume) {
        resumeAt(*options_.resume);
    }
    workers_ = std::make_unique<TaskGroup>(*options_.pool);
    const unsigned count = std::max(1u, options_.workers);
    for (unsigned i = 0; i < count; ++i) {
        workers_->run([this] {
            try {
                Worker(*this).run();
            } catch (const std::bad_alloc&) {
                std::lock_guard guard(lock_);
                if (!failure_) {
                    failure_ = Failure{};
                    failure_->memory = true;
                }
                failed_ = true;
                changed_.notify_all();
            }
        });
    }
}

Bzip2BlockDecoder::~Bzip2BlockDecoder() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock, so that a worker between testing its condition and falling asleep
        // cannot miss the notification.
        stopping_ = true;
    }
    changed_.notify_all();
    workers_.reset();  // waits for the workers (a worker not yet started ends at once)
}

void Bzip2BlockDecoder::resumeAt(const Checkpoint& at) {
    if (sink_.written() != at.written) {
        throw std::invalid_argument("the sink does not hold the output before the checkpoint");
    }
    resolvedWritten_ = at.written;
    resolvedUpTo_ = currentStartBit_ = at.bit;
    currentFirstByte_ = at.bit / 8;
    combinedCrc_ = at.combinedCrc;
    level_ = at.level;
    firstMagicBytes_ = 6;  // the header and the first magic were read before
    scanner_.startAt(at.bit / 8);
}

Bzip2BlockDecoder::Checkpoint Bzip2BlockDecoder::checkpoint() {
    // The lock makes the position, the output length and the CRC belong to the same finished
    // block. Output of a block still being written is not included.
    std::lock_guard guard(lock_);
    return Checkpoint{resolvedUpTo_, resolvedWritten_, combinedCrc_, level_};
}

Bzip2BlockDecoder::Checkpoint Bzip2BlockDecoder::settleReceived() {
    // Returns once the queue is empty, a failure is recorded or the oldest range lacks input.
    // Blocks received in full are thus counted before the state is taken.
    std::unique_lock guard(lock_);
    // A piece that waits to be joined with bytes that will not come is as far as it gets.
    sleepOn(changed_, guard, [&] { return pieces_.empty() || joinWaiting_ || failed_; });
    return Checkpoint{resolvedUpTo_, resolvedWritten_, combinedCrc_, level_};
}

void Bzip2BlockDecoder::submit(std::shared_ptr<Piece> piece) {
    {
        std::lock_guard guard(lock_);
        // Counted here, reduced when the block is resolved; feed() waits while the sum is above
        // its limit.
        inFlight_ += piece->bytes.size();
        pieces_.push_back(std::move(piece));
    }
    changed_.notify_all();
}

void Bzip2BlockDecoder::cut(std::uint64_t bit, bool endsAtEnd) {
    if (bit < currentStartBit_) {
        return;  // overlaps the magic before it
    }
    // The byte containing the cut belongs to both sides. With current_ starting at byte 4 and a
    // cut at bit 83, the piece takes 7 bytes (4 to 10), and 6 are dropped, so byte 10 stays as the
    // first of the rest.
    const std::size_t keepFrom = static_cast<std::size_t>(bit / 8 - currentFirstByte_);
    if (bit > currentStartBit_) {
        auto piece = std::make_shared<Piece>();
        piece->startBit = currentStartBit_;
        piece->endBit = bit;
        piece->firstByte = currentFirstByte_;
        piece->startsAtEnd = currentStartsAtEnd_;
        const std::size_t length = static_cast<std::size_t>((bit + 7) / 8 - currentFirstByte_);
        piece->bytes.assign(current_.begin(),
                            current_.begin() + static_cast<std::ptrdiff_t>(length));
        submit(std::move(piece));
    }
    current_.erase(current_.begin(), current_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    currentFirstByte_ = bit / 8;
    currentStartBit_ = bit;
    currentStartsAtEnd_ = endsAtEnd;
    if (endsAtEnd) {
        PendingEnd end;
        end.bit = bit;
        end.bytes.assign(current_.begin(),
                         current_.begin() + static_cast<std::ptrdiff_t>(
                                                std::min<std::size_t>(current_.size(), 12)));
        pendingEnds_.push_back(std::move(end));
    }
}

std::optional<Bzip2BlockDecoder::Outcome> Bzip2BlockDecoder::settleEnd(const PendingEnd& end,
                                                                       std::uint64_t callFirst,
                                                                       std::size_t n) {
    const std::uint64_t scanned = callFirst + n;
    // The bytes after the last cut, for a block before the end that needs more bits than the
    // pieces hold (the sequential decoder would read them as that block's).
    auto tail = std::make_shared<Piece>();
    tail->startBit = currentStartBit_;
    tail->endBit = scanned * 8;
    tail->firstByte = currentFirstByte_;
    tail->bytes = current_;
    tail->startsAtEnd = true;
    tail->taken = true;
    std::unique_lock guard(lock_);
    provisional_ = std::move(tail);
    const std::uint64_t generation = ++provisionalGeneration_;
    changed_.notify_all();
    sleepOn(changed_, guard, [&] {
        return failed_ || resolvedUpTo_ >= end.bit ||
               (joinWaiting_ && joinWaitGeneration_ == generation);
    });
    if (failed_) {
        const Failure failure = *failure_;
        guard.unlock();
        return reportFailure(failure);
    }
    if (resolvedUpTo_ != end.bit) {
        // Past it (the magic was inside a block), or a block before it needs bits beyond
        // everything received: the stream goes on, or was cut short.
        return std::nullopt;
    }
    const std::uint32_t computed = combinedCrc_;
    guard.unlock();
    const std::uint32_t stored = bitsAt(end.bytes.data(), end.bit % 8 + 48, 32);
    if (stored != computed) {
        Failure failure;
        failure.code = BZ_DATA_ERROR;
        failure.byte = (end.bit + 48 + 31) / 8;
        return reportFailure(failure);
    }
    if (rolledBack_ && !sink_.finish()) {
        Failure failure;
        failure.result = Result::WriteFailed;
        failure.error = errno;
        return reportFailure(failure);
    }
    Outcome outcome;
    outcome.result = Result::Ended;
    outcome.consumed = static_cast<std::size_t>(end.trailerEnd() - callFirst);
    return outcome;
}

Bzip2BlockDecoder::Outcome Bzip2BlockDecoder::reportFailure(const Failure& failure) {
    // Marks the failure as delivered, so that pendingFailure() does not return it a second time.
    failureReported_ = true;
    if (failure.memory) {
        throw std::bad_alloc();
    }
    Outcome outcome;
    outcome.result = failure.result;
    outcome.code = failure.code;
    outcome.written = failure.written;
    outcome.wanted = failure.wanted;
    outcome.error = failure.error;
    if (failure.result == Result::Damaged) {
        outcome.text = textAt(failure.byte);
    }
    return outcome;
}

// Finds the received block of data that contains the stream byte and returns its kept beginning.
// If no record covers the byte, the latest one is used.
std::string Bzip2BlockDecoder::textAt(std::uint64_t byte) const {
    for (const CallRecord& call : calls_) {
        if (call.first <= byte && byte < call.end) {
            return call.head;
        }
    }
    return calls_.empty() ? std::string() : calls_.back().head;
}

std::optional<Bzip2BlockDecoder::Outcome> Bzip2BlockDecoder::pendingFailure() {
    if (failureReported_) {
        return std::nullopt;
    }
    std::optional<Failure> failure;
    {
        std::lock_guard guard(lock_);
        failure = failure_;
    }
    // A memory failure is not returned here; feed() raises it as an exception instead.
    if (!failure || failure->memory) {
        return std::nullopt;
    }
    return reportFailure(*failure);
}

bool Bzip2BlockDecoder::checkFirstMagic(const char* data, std::size_t n, std::uint64_t callFirst,
                                        std::uint64_t& bad) {
    // The sequential decoder compares the six bytes one by one and fails at the first that
    // fits neither magic; the first byte picks which of the two it expects.
    for (; firstMagicBytes_ < 6; ++firstMagicBytes_) {
        const std::uint64_t at = 4 + firstMagicBytes_;
        // The six bytes may arrive over several calls. A byte outside this call's data ends the
        // check for now, and the member counter continues it with the next call.
        if (at < callFirst || at >= callFirst + n) {
            return true;
        }
        const unsigned char byte = static_cast<unsigned char>(data[at - callFirst]);
        if (firstMagicBytes_ == 0) {
            firstMagic_ = byte == (Bzip2BlockScanner::endMagic >> 40)
                              ? Bzip2BlockScanner::endMagic
                              : Bzip2BlockScanner::blockMagic;
        }
        // Byte k of the magic is found by shifting right by 40 - 8k: for k = 2 that is 24 bits,
        // which brings the third byte to the bottom.
        if (byte != ((firstMagic_ >> (40 - 8 * firstMagicBytes_)) & 0xff)) {
            bad = at;
            return false;
        }
    }
    return true;
}

Bzip2BlockDecoder::Outcome Bzip2BlockDecoder::feed(const char* data, std::size_t n) {
    if (failed_) {
        std::unique_lock guard(lock_);
        const Failure failure = *failure_;
        guard.unlock();
        return reportFailure(failure);
    }
    const std::uint64_t callFirst = scanner_.bytesScanned();
    const std::uint64_t scanned = callFirst + n;
    calls_.push_back({callFirst, scanned, std::string(data, std::min(n, messageTextLimit))});
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t skip = 0;
    // The first four bytes of the stream are its header. They are kept out of current_, and the
    // fourth one gives the level used when blocks are wrapped again.
    for (; callFirst + skip < 4 && skip < n; ++skip) {
        if (callFirst + skip == 3) {
            level_ = data[skip];
        }
    }
    if (std::uint64_t bad = 0; !checkFirstMagic(data, n, callFirst, bad)) {
        Failure failure;
        failure.code = BZ_DATA_ERROR;
        failure.byte = bad;
        return reportFailure(failure);
    }
    found_.clear();
    scanner_.scan(bytes, n, found_);
    // Appended before cutting, because cut() takes its bytes from current_. The data since the
    // last cut is still there, so a magic that began in an earlier call can be cut as well.
    current_.insert(current_.end(), bytes + skip, bytes + n);
    for (const Bzip2BlockScanner::Boundary& boundary : found_) {
        cut(boundary.bit, boundary.kind == Bzip2BlockScanner::Kind::End);
    }
    while (!pendingEnds_.empty()) {
        PendingEnd& end = pendingEnds_.front();
        // Continues with the first byte the record lacks, which in a later call is that call's
        // first byte.
        for (std::uint64_t k = end.bit / 8 + end.bytes.size(); k < scanned && end.bytes.size() < 12;
             ++k) {
            end.bytes.push_back(bytes[k - callFirst]);
        }
        // The stored CRC has not arrived in full; the record stays at the front until the next
        // call.
        if (end.trailerEnd() > scanned) {
            break;
        }
        const PendingEnd settled = std::move(end);
        pendingEnds_.pop_front();
        if (auto outcome = settleEnd(settled, callFirst, n)) {
            return *outcome;
        }
    }
    // Without a magic for too long, the data is cut at the last received byte. The block it splits
    // is put together again by join() when its first part runs out of bits.
    if (current_.size() > options_.maxPiece) {
        cut((currentFirstByte_ + current_.size()) * 8, false);
    }
    std::unique_lock guard(lock_);
    sleepOn(changed_, guard, [&] {
        // Holds the caller back while too many bytes are undecoded. A range waiting for input ends
        // the wait even above the limit, since only further data can help it.
        return inFlight_ <= options_.byteLimit || joinWaiting_ || failed_ || stopping_;
    });
    const std::uint64_t oldest = pieces_.empty() ? currentFirstByte_ : pieces_.front()->firstByte;
    if (failed_) {
        const Failure failure = *failure_;
        guard.unlock();
        return reportFailure(failure);
    }
    guard.unlock();
    // Records that end before the oldest undecoded piece are dropped, as damage found later lies
    // behind them.
    while (!calls_.empty() && calls_.front().end <= oldest) {
        calls_.pop_front();
    }
    return Outcome{};
}

}  // namespace quarnel
