#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quarnel {

// Decodes one bzip2 block quickly: table-driven Huffman decoding, and the inverse transform
// walked two symbols per step from a table built with independent memory reads.
//
// Memory: the block's symbols and the two-step table (4.5 MB at level 9) per decoder, and one
// table of links (3.6 MB) shared by all decoders of the process, held only while the two-step
// table is built.
//
// It takes only blocks that are plainly well formed: any irregularity (a randomised block, codes
// that are not a complete prefix code, a count out of range, a run left open at the end, content
// whose CRC differs from the stored one) makes it give up, and the caller decodes the block with
// libbz2, which then reports the damage as it always has. So the fast path never decides how a
// damaged stream fails; it only decodes intact blocks faster.
class FastBzip2Block {
  public:
    FastBzip2Block();
    ~FastBzip2Block();

    // Decoders are lent from those the process keeps, one for each processor it may run on (at
    // least two): their tables are large, and memory used for the first time is slow to touch.
    // A lease gives the decoder back when it ends.
    struct Return {
        void operator()(FastBzip2Block* decoder) const;
    };
    using Lease = std::unique_ptr<FastBzip2Block, Return>;
    static Lease lease();
    static std::size_t keptDecoders();
    FastBzip2Block(const FastBzip2Block&) = delete;
    FastBzip2Block& operator=(const FastBzip2Block&) = delete;

    // Reads the block whose magic stands at bit `start` of `data` (`size` bytes) in a stream of
    // the given level ('1'..'9'). True when the block is well formed and fits in the bytes
    // given; `endBit()` then says where its bits end. Bits beyond `size` are never read.
    bool read(const unsigned char* data, std::size_t size, std::uint64_t start, char level);

    std::uint64_t endBit() const { return end_; }
    std::uint32_t storedCrc() const { return storedCrc_; }

    // Writes the next content bytes of a block read, up to `capacity` (at least
    // `minimumCapacity`); 0 once it is all out.
    static constexpr std::size_t minimumCapacity = 512;
    std::size_t produce(unsigned char* out, std::size_t capacity);
    // After produce() returned 0: the content ended cleanly and its CRC is the stored one.
    bool intact() const { return intact_; }

  private:
    bool readBlock(const unsigned char* data, std::size_t size, std::uint64_t start,
                   std::uint32_t maxBlock);
    void prepareWalk();

    struct Tables;
    std::unique_ptr<Tables> tables_;
    // The block's symbols as decoded, then the same bytes sorted (the first column).
    std::unique_ptr<unsigned char[]> symbols_;
    // Two steps at once: the position after next, and the symbol of the next one above it.
    std::unique_ptr<std::uint32_t[]> pairs_;
    std::uint32_t capacity_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t origin_ = 0;
    std::array<std::uint32_t, 256> byteCounts_{};
    std::uint64_t end_ = 0;
    std::uint32_t storedCrc_ = 0;

    // Walk and run state between produce() calls.
    std::uint32_t position_ = 0;
    std::uint32_t left_ = 0;  // symbols not yet walked
    int previous_ = -1;
    unsigned run_ = 0;
    std::uint32_t crc_ = 0xffffffffu;
    bool intact_ = false;
    bool done_ = true;
};

}  // namespace quarnel
