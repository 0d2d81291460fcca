/*
 * Decodes a single bzip2 block, found at a given bit offset, without going through libbz2. read()
 * parses the block's Huffman tables and symbols into a byte array, and prepareWalk() then turns
 * that array into a table of links which undoes the Burrows-Wheeler sort. produce(), called
 * repeatedly after a successful read(), follows those links, expands the runs and keeps the CRC,
 * until it returns 0 and the block is known to be intact or not. Decoders are leased from a shared
 * pool and go back to it, so their large buffers are reused. The table needed only while links are
 * built is borrowed from a smaller set shared by the decoders.
 */
#include "engine/bzip2/FastBzip2Block.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

constexpr std::uint64_t blockMagic = 0x314159265359ull;
constexpr unsigned maxGroups = 6;
constexpr unsigned maxAlphabet = 258;
// One selector covers 50 symbols, so the largest block of 900000 symbols needs 18000 of them, and
// two more are allowed.
constexpr unsigned maxSelectors = 18002;
constexpr unsigned maxCodeLength = 20;
constexpr unsigned lookupBits = 10;
constexpr unsigned symbolsPerGroup = 50;

// The CRC bzip2 keeps of a block's content (most significant bit first), eight bytes a step.
struct CrcTables {
    std::uint32_t t[8][256];
    CrcTables() {
        for (std::uint32_t b = 0; b < 256; ++b) {
            std::uint32_t c = b << 24;
            for (int k = 0; k < 8; ++k) {
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
            }
            t[0][b] = c;
        }
        for (int k = 1; k < 8; ++k) {
            for (std::uint32_t b = 0; b < 256; ++b) {
                const std::uint32_t prev = t[k - 1][b];
                // t[k][b] is the CRC of byte b followed by k zero bytes, made by pushing one more
                // zero byte through the entry of the table before.
                t[k][b] = (prev << 8) ^ t[0][prev >> 24];
            }
        }
    }
};

const CrcTables& crcTables() {
    static const CrcTables tables;
    return tables;
}

inline std::uint32_t load32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint32_t updateCrc(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    const CrcTables& c = crcTables();
    while (n >= 8) {
        // The running CRC is folded into the first four bytes. Each of the eight bytes then goes
        // through the table for the number of bytes behind it, 7 for the first and 0 for the last,
        // and the XOR of the eight equals eight single-byte steps.
        const std::uint32_t a = crc ^ load32(p);
        const std::uint32_t b = load32(p + 4);
        crc = c.t[7][a >> 24] ^ c.t[6][(a >> 16) & 0xff] ^ c.t[5][(a >> 8) & 0xff] ^
              c.t[4][a & 0xff] ^ c.t[3][b >> 24] ^ c.t[2][(b >> 16) & 0xff] ^
              c.t[1][(b >> 8) & 0xff] ^ c.t[0][b & 0xff];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) {
        crc = (crc << 8) ^ c.t[0][(crc >> 24) ^ *p++];
    }
    return crc;
}

// Reads bits most significant first; never touches a byte at or beyond `size`, and counts
// bits asked for beyond it as zeros (the caller then finds the position past the end).
class BitReader {
  public:
    BitReader(const unsigned char* data, std::size_t size, std::uint64_t position)
        : data_(data), size_(size), limit_(std::uint64_t{size} * 8), position_(position) {}

    // The next `n` bits (1..32) without taking them.
    std::uint32_t peek(unsigned n) const {
        const std::uint64_t byte = position_ >> 3;
        std::uint64_t word;
        // The fast path loads eight bytes at once and needs them all inside the data; the swap
        // puts the stream's first byte on top. Near the end the word is built byte by byte, with
        // zeros for what is not there.
        if (byte + 8 <= size_) {
            std::memcpy(&word, data_ + byte, 8);
            word = __builtin_bswap64(word);
        } else {
            word = 0;
            for (unsigned i = 0; i < 8; ++i) {
                word = (word << 8) | (byte + i < size_ ? data_[byte + i] : 0u);
            }
        }
        // Dropping up to 7 bits already taken leaves at least 57 valid ones, enough for the 32
        // allowed. With n = 0 the shift would be by 64, which is undefined, hence the lower bound
        // of 1.
        return static_cast<std::uint32_t>((word << (position_ & 7)) >> (64 - n));
    }
    void skip(unsigned n) { position_ += n; }
    std::uint32_t take(unsigned n) {
        const std::uint32_t v = peek(n);
        position_ += n;
        return v;
    }
    std::uint64_t take48() {
        const std::uint64_t high = take(24);
        return (high << 24) | take(24);
    }
    bool overrun() const { return position_ > limit_; }
    std::uint64_t position() const { return position_; }

  private:
    const unsigned char* data_;
    std::size_t size_;
    std::uint64_t limit_;
    std::uint64_t position_;
};

// The links from each position to the next are needed only while the two-step table is built,
// a few milliseconds a block: a few tables serve every decoder in turn, one for every six
// processors (one table behind one lock would be a queue for the decoders of a large machine).
class SharedLinks {
  public:
    static SharedLinks& instance() {
        static SharedLinks links;
        return links;
    }

    struct Table {
        std::unique_ptr<std::uint32_t[]> entries;
        std::uint32_t size = 0;
    };

    // A table of at least `size` entries, lent until it is given back.
    class Lent {
      public:
        Lent(SharedLinks& links, std::uint32_t size) : links_(links) {
            std::unique_lock guard(links_.lock_);
            // A borrower goes on when a table is free or when another may still be made; otherwise
            // it sleeps until one comes back. made_ never exceeds most_, which bounds the memory
            // these tables take.
            links_.returned_.wait(
                guard, [&] { return !links_.free_.empty() || links_.made_ < links_.most_; });
            if (links_.free_.empty()) {
                ++links_.made_;
                links_.free_.emplace_back();
            }
            table_ = std::move(links_.free_.back());
            links_.free_.pop_back();
            guard.unlock();
            // Growing happens after the lock is released, since the table now belongs to this
            // borrower alone and a large allocation would hold up the others. Tables never shrink,
            // so they settle at the largest size asked for.
            if (table_.size < size) {
                table_.entries.reset();  // the old one goes before the new one is made
                table_.entries = std::make_unique_for_overwrite<std::uint32_t[]>(size);
                table_.size = size;
            }
        }
        ~Lent() {
            {
                const std::lock_guard guard(links_.lock_);
                links_.free_.push_back(std::move(table_));
            }
            links_.returned_.notify_one();
        }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        std::uint32_t* get() const { return table_.entries.get(); }

      private:
        SharedLinks& links_;
        Table table_;
    };

  private:
    // Integer division gives 2 tables for 16 processors; max() keeps one table on machines with
    // fewer than six, where nobody could ever borrow otherwise.
    SharedLinks() : most_(std::max(1u, WorkerPool::processors() / 6)) {}

    std::mutex lock_;
    std::condition_variable returned_;
    std::vector<Table> free_;
    unsigned made_ = 0;
    const unsigned most_;
};

std::mutex& keptLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::unique_ptr<FastBzip2Block>>& kept() {
    static std::vector<std::unique_ptr<FastBzip2Block>> decoders;
    return decoders;
}

}  // namespace

std::size_t FastBzip2Block::keptDecoders() {
    static const std::size_t count = std::max(2u, WorkerPool::processors());
    return count;
}

FastBzip2Block::Lease FastBzip2Block::lease() {
    {
        const std::lock_guard guard(keptLock());
        if (!kept().empty()) {
            // Ownership moves from the pool's pointer into the lease, and the emptied slot is then
            // popped. The decoder keeps its buffers from earlier blocks, and read() resets the
            // state that matters.
            Lease decoder(kept().back().release());
            kept().pop_back();
            return decoder;
        }
    }
    return Lease(std::make_unique<FastBzip2Block>().release());
}

void FastBzip2Block::Return::operator()(FastBzip2Block* decoder) const {
    // Declared before the guard, so it is destroyed after it: a decoder the full pool does not
    // take is freed once the lock has been released.
    std::unique_ptr<FastBzip2Block> owned(decoder);
    const std::lock_guard guard(keptLock());
    if (kept().size() < keptDecoders()) {
        kept().push_back(std::move(owned));
    }
}

struct FastBzip2Block::Tables {
    // Per coding group: entries for the next `lookupBits` bits (symbol << 5 | length, length 0
    // for a longer code), and the canonical decoding of longer codes.
    std::uint16_t lookup[maxGroups][1u << lookupBits];
    // For codes of length l, limit holds the largest code and base the difference between a code
    // and its place in perm, which lists the symbols in code order. With code lengths 1, 2, 2 the
    // codes are 0, 10, 11; at length 2 limit is 3 and base is 1, so code 3 finds perm[2].
    std::int32_t limit[maxGroups][maxCodeLength + 2];
    std::int32_t base[maxGroups][maxCodeLength + 2];
    std::uint16_t perm[maxGroups][maxAlphabet];
    unsigned char selectors[maxSelectors];
};

FastBzip2Block::FastBzip2Block() : tables_(std::make_unique<Tables>()) {}
// Defined here because destroying tables_ needs the complete Tables type.
FastBzip2Block::~FastBzip2Block() = default;

bool FastBzip2Block::read(const unsigned char* data, std::size_t size, std::uint64_t start,
                          char level) {
    // Set before any check, so that after a failed read() produce() returns 0 instead of walking
    // half-built tables.
    done_ = true;
    intact_ = false;
    if (level < '1' || level > '9') {
        return false;
    }
    const std::uint32_t maxBlock = 100000u * static_cast<std::uint32_t>(level - '0');
    // Buffers only grow, and capacity_ is raised after both allocations have succeeded. The limit
    // for the block stays maxBlock, even when a reused decoder has larger buffers from a higher
    // level.
    if (capacity_ < maxBlock) {
        symbols_ = std::make_unique_for_overwrite<unsigned char[]>(maxBlock);
        pairs_ = std::make_unique_for_overwrite<std::uint32_t[]>(maxBlock);
        capacity_ = maxBlock;
    }
    if (!readBlock(data, size, start, maxBlock)) {
        return false;
    }
    prepareWalk();
    return true;
}

bool FastBzip2Block::readBlock(const unsigned char* data, std::size_t size, std::uint64_t start,
                               std::uint32_t maxBlock) {
    BitReader in(data, size, start);
    if (in.take48() != blockMagic) {
        return false;
    }
    storedCrc_ = in.take(32);
    if (in.take(1) != 0) {
        return false;  // randomised blocks are left to libbz2
    }
    origin_ = in.take(24);

    unsigned char seqToByte[256];
    unsigned inUse = 0;
    // The byte values in use come as a two-level bitmap: 16 bits say which ranges of 16 values
    // occur, and each such range has 16 bits of its own. Byte 97 is bit 1 of range 6. seqToByte
    // ends up in ascending order, the starting order of the move-to-front list.
    const std::uint32_t ranges = in.take(16);
    for (unsigned i = 0; i < 16; ++i) {
        if (ranges & (0x8000u >> i)) {
            const std::uint32_t bits = in.take(16);
            for (unsigned j = 0; j < 16; ++j) {
                if (bits & (0x8000u >> j)) {
                    seqToByte[inUse++] = static_cast<unsigned char>(i * 16 + j);
                }
            }
        }
    }
    if (inUse == 0 || in.overrun()) {
        return false;
    }
    // Two run symbols and the end of block are added, while the front of the move-to-front list
    // needs no symbol because runs stand for it: inUse + 3 - 1.
    const unsigned alphabet = inUse + 2;

    const unsigned groups = in.take(3);
    const unsigned selectorCount = in.take(15);
    if (groups < 2 || groups > maxGroups || selectorCount < 1 || selectorCount > maxSelectors) {
        return false;
    }
    Tables& t = *tables_;
    {
        unsigned char order[maxGroups];
        for (unsigned g = 0; g < groups; ++g) {
            order[g] = static_cast<unsigned char>(g);
        }
        for (unsigned s = 0; s < selectorCount; ++s) {
            unsigned j = 0;
            // Each selector is a move-to-front index in unary, ended by a zero bit. With the order
            // 0, 1, 2 the bits 110 select group 2 and leave 2, 0, 1. Past the end of the data
            // zeros are read, so the loop stops and the overrun check sees it.
            while (in.take(1) == 1) {
                if (++j >= groups) {
                    return false;
                }
            }
            if (in.overrun()) {
                return false;
            }
            const unsigned char v = order[j];
            for (; j > 0; --j) {
                order[j] = order[j - 1];
            }
            order[0] = v;
            t.selectors[s] = v;
        }
    }

    for (unsigned g = 0; g < groups; ++g) {
        unsigned char length[maxAlphabet];
        // Lengths are coded as differences: a 0 bit accepts the current length, 10 raises it by
        // one and 11 lowers it. The range is checked before each use, as length[s] later indexes
        // counts and sets a shift.
        int current = static_cast<int>(in.take(5));
        for (unsigned s = 0; s < alphabet; ++s) {
            for (;;) {
                if (current < 1 || current > static_cast<int>(maxCodeLength) || in.overrun()) {
                    return false;
                }
                if (in.take(1) == 0) {
                    break;
                }
                current += in.take(1) == 0 ? 1 : -1;
            }
            length[s] = static_cast<unsigned char>(current);
        }
        // Canonical codes: by length, then by symbol. Only a complete prefix code is taken.
        unsigned counts[maxCodeLength + 1] = {};
        std::uint64_t kraft = 0;
        for (unsigned s = 0; s < alphabet; ++s) {
            ++counts[length[s]];
            kraft += std::uint64_t{1} << (maxCodeLength - length[s]);
        }
        // A code is complete when its lengths fill the code space exactly: 1, 2, 2 give 2^19 +
        // 2^18 + 2^18 = 2^20. The lookup fill below relies on this to stay inside its table, and
        // the long-code search to end on a valid index into perm.
        if (kraft != (std::uint64_t{1} << maxCodeLength)) {
            return false;
        }
        std::uint32_t next[maxCodeLength + 2];
        unsigned index[maxCodeLength + 2];
        std::uint32_t code = 0;
        unsigned at = 0;
        for (unsigned l = 1; l <= maxCodeLength; ++l) {
            next[l] = code;
            index[l] = at;
            t.limit[g][l] = static_cast<std::int32_t>(code + counts[l]) - 1;
            t.base[g][l] = static_cast<std::int32_t>(code) - static_cast<std::int32_t>(at);
            code = (code + counts[l]) << 1;
            at += counts[l];
        }
        std::uint16_t* lookup = t.lookup[g];
        std::fill(lookup, lookup + (1u << lookupBits), std::uint16_t{0});
        for (unsigned s = 0; s < alphabet; ++s) {
            const unsigned l = length[s];
            const std::uint32_t c = next[l]++;
            t.perm[g][index[l]++] = static_cast<std::uint16_t>(s);
            if (l <= lookupBits) {
                const unsigned shift = lookupBits - l;
                const auto entry = static_cast<std::uint16_t>((s << 5) | l);
                // A short code fills every slot that begins with its bits, so one peek finds it
                // whatever follows. Code 101 of length 3 has shift 7 and fills slots 640 to 767.
                std::fill(lookup + (c << shift), lookup + ((c + 1) << shift), entry);
            }
        }
    }

    // The symbols: runs of the front byte (RUNA/RUNB), move-to-front indices, end of block.
    unsigned char mtf[256];
    std::memcpy(mtf, seqToByte, inUse);
    const unsigned endOfBlock = inUse + 1;
    unsigned char* symbols = symbols_.get();
    std::uint32_t n = 0;
    byteCounts_.fill(0);
    std::uint32_t run = 0, weight = 1;
    bool inRun = false;
    unsigned selector = 0;
    for (;;) {
        // A group covers 50 symbols, so the end of the data is checked once per group rather than
        // per symbol. In between, the reader supplies zeros, and at most 50 symbols are decoded
        // from them.
        if (selector >= selectorCount || in.overrun()) {
            return false;
        }
        const unsigned g = t.selectors[selector++];
        const std::uint16_t* lookup = t.lookup[g];
        for (unsigned k = 0; k < symbolsPerGroup; ++k) {
            unsigned symbol;
            const std::uint16_t e = lookup[in.peek(lookupBits)];
            if (e & 31u) {
                in.skip(e & 31u);
                symbol = e >> 5;
            } else {
                // A zero entry means the code is longer than 10 bits. The length grows from 11
                // until the bits read no longer exceed the largest code of that length.
                unsigned l = lookupBits + 1;
                std::int32_t c = static_cast<std::int32_t>(in.peek(l));
                while (c > t.limit[g][l]) {
                    if (++l > maxCodeLength) {
                        return false;
                    }
                    c = static_cast<std::int32_t>(in.peek(l));
                }
                in.skip(l);
                symbol = t.perm[g][c - t.base[g][l]];
            }
            if (symbol <= 1) {
                // Run lengths are written in base two with digits 1 and 2, lowest first: symbols
                // 0, 1 give 1 + 2 * 2 = 5. A run that reaches this weight is already at least 2^21
                // - 1 long, more than any block holds, and stopping here keeps run from
                // overflowing.
                if (weight >= (1u << 21)) {
                    return false;
                }
                run += (symbol + 1) * weight;
                weight <<= 1;
                inRun = true;
                continue;
            }
            if (inRun) {
                // A run is written only when another symbol ends it. n never exceeds maxBlock, so
                // the subtraction cannot wrap, and this check comes before the memset that would
                // otherwise leave the buffer.
                if (run > maxBlock - n) {
                    return false;
                }
                const unsigned char b = mtf[0];
                byteCounts_[b] += run;
                std::memset(symbols + n, b, run);
                n += run;
                run = 0;
                weight = 1;
                inRun = false;
            }
            if (symbol == endOfBlock) {
                // The walk starts at origin_, so it must be an index into the block; this also
                // rejects an empty block. The overrun check catches an end symbol decoded from the
                // zeros beyond the data.
                if (in.overrun() || origin_ >= n) {
                    return false;
                }
                count_ = n;
                end_ = in.position();
                return true;
            }
            if (n >= maxBlock) {
                return false;
            }
            // Symbol 2 stands for list index 1, since index 0 is only ever coded as a run. Short
            // moves are done by a plain loop, longer ones by memmove.
            unsigned i = symbol - 1;
            const unsigned char b = mtf[i];
            if (i < 16) {
                for (; i > 0; --i) {
                    mtf[i] = mtf[i - 1];
                }
            } else {
                std::memmove(mtf + 1, mtf, i);
            }
            mtf[0] = b;
            ++byteCounts_[b];
            symbols[n++] = b;
        }
    }
}

void FastBzip2Block::prepareWalk() {
    std::uint32_t start[256];
    std::uint32_t sum = 0;
    for (unsigned b = 0; b < 256; ++b) {
        start[b] = sum;
        sum += byteCounts_[b];
    }
    unsigned char* symbols = symbols_.get();
    std::uint32_t* pairs = pairs_.get();
    const SharedLinks::Lent lent(SharedLinks::instance(), capacity_);
    std::uint32_t* links = lent.get();
    for (std::uint32_t i = 0; i < count_; ++i) {
        // start[b] is the next free place among the sorted copies of byte b, so equal bytes keep
        // their order and links becomes a permutation of the block's positions. For the symbols
        // "ba" links is {1, 0}, and from origin 0 the walk gives "ab".
        links[start[symbols[i]]++] = i;
    }
    // The symbols sorted: the symbol of position p is sorted[p], walking p = links[p].
    for (unsigned b = 0, at = 0; b < 256; ++b) {
        // The unsorted symbols are no longer needed once links is built, so their buffer is
        // reused; doing this earlier would destroy the input of the loop above.
        std::memset(symbols + at, static_cast<int>(b), byteCounts_[b]);
        at += byteCounts_[b];
    }
    // Each entry needs two reads that depend on nothing but the index, so the processor runs
    // many at once; the walk then waits on memory once for every two symbols.
    for (std::uint32_t p = 0; p < count_; ++p) {
        const std::uint32_t next = links[p];
        // The low 24 bits hold the position two steps on and the top 8 the symbol one step on.
        // Positions fit, as a block has at most 900000 symbols.
        pairs[p] = links[next] | (std::uint32_t{symbols[next]} << 24);
    }
    position_ = origin_;
    left_ = count_;
    // No byte equals -1, so the first one starts a new run.
    previous_ = -1;
    run_ = 0;
    crc_ = 0xffffffffu;
    intact_ = false;
    done_ = false;
}

std::size_t FastBzip2Block::produce(unsigned char* out, std::size_t capacity) {
    if (done_) {
        return 0;
    }
    const unsigned char* sorted = symbols_.get();
    const std::uint32_t* pairs = pairs_.get();
    unsigned char* o = out;
    // A step writes at most two bytes, or one byte and a run of up to 255.
    constexpr std::ptrdiff_t stepRoom = 257;
    unsigned char* const end = out + capacity;
    std::uint32_t position = position_;
    std::uint32_t left = left_;
    int previous = previous_;
    unsigned run = run_;
    // After four equal bytes the next symbol is a count of further copies.
    auto take = [&](unsigned b) {
        // A count of zero is valid and writes nothing. "aaaa" followed by 3 gives seven copies,
        // after which counting starts afresh, so a further "a" is the first of a new run. State
        // kept between calls lets a count follow its four bytes in the next call.
        if (run == 4) {
            std::memset(o, previous, b);
            o += b;
            run = 0;
        } else {
            *o++ = static_cast<unsigned char>(b);
            run = static_cast<int>(b) == previous ? run + 1 : 1;
            previous = static_cast<int>(b);
        }
    };
    // The room is checked before each step, so out is never overrun and a call may stop with space
    // left. The caller must offer at least 257 bytes: with less no step runs, and the block ends
    // as not intact if symbols remain.
    while (left >= 2 && end - o >= stepRoom) {
        const std::uint32_t v = pairs[position];
        const unsigned first = sorted[position];
        position = v & 0xffffffu;
        left -= 2;
        take(first);
        take(v >> 24);
    }
    // A block with an odd number of symbols leaves one without a partner, read from the sorted
    // symbols alone.
    if (left == 1 && end - o >= stepRoom) {
        take(sorted[position]);
        left = 0;
    }
    position_ = position;
    left_ = left;
    previous_ = previous;
    run_ = run;
    const std::size_t produced = static_cast<std::size_t>(o - out);
    crc_ = updateCrc(crc_, out, produced);
    // The end is reported by a call that writes nothing, so intact_ is settled only once produce()
    // has returned 0. The block is intact when no symbol is left, no count is missing after four
    // equal bytes, and the inverted CRC of the expanded output equals the stored one.
    if (produced == 0) {
        done_ = true;
        intact_ = left == 0 && run != 4 && ~crc_ == storedCrc_;
    }
    return produced;
}

}  // namespace quarnel
