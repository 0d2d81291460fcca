#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnel {

// Finds the places where a bzip2 stream can be cut into blocks, while its bytes arrive: the
// 48-bit block magic 0x314159265359 and the end-of-stream magic 0x177245385090, at any bit
// offset. Positions are bit offsets from the first bit of the stream (the 'B' of "BZh"), counted
// from the most significant bit of each byte. Only magics that begin after the 4-byte header are
// reported.
//
// A magic can also occur by chance inside a block's compressed bits; the scanner cannot tell
// (the decoder finds out, and joins the pieces again).
class Bzip2BlockScanner {
  public:
    enum class Kind { Block, End };
    struct Boundary {
        std::uint64_t bit = 0;  // the first bit of the magic
        Kind kind = Kind::Block;
        bool operator==(const Boundary&) const = default;
    };

    static constexpr std::uint64_t blockMagic = 0x314159265359ULL;
    static constexpr std::uint64_t endMagic = 0x177245385090ULL;
    static constexpr std::uint64_t headerBits = 32;

    // Scans the next `n` bytes of the stream; appends to `found`, in stream order, every magic
    // whose last bit lies in them.
    void scan(const unsigned char* data, std::size_t n, std::vector<Boundary>& found);
    // The next byte scanned is the stream's byte `byte` (a scan that goes on where an earlier
    // one stopped, without the bytes before). Before any scan.
    void startAt(std::uint64_t byte) { bytes_ = byte; }
    // Bytes scanned so far.
    std::uint64_t bytesScanned() const { return bytes_; }

    // `count` bits (at most 48) of `data` (`size` bytes) from bit `bit`, most significant first;
    // bits past the end read as ones, which no magic and no CRC comparison takes.
    static std::uint64_t bitsAt(const unsigned char* data, std::size_t size, std::uint64_t bit,
                                unsigned count);

    // For tests: boundaries reported as if a magic stood there (sorted by bit; each must lie
    // after the header). They are reported when the scan passes their 48th bit, merged in order
    // with the real ones.
    void addFalseBoundaries(std::vector<Boundary> extra);

  private:
    void reportFalseUpTo(std::uint64_t endBit, std::vector<Boundary>& found);

    std::uint64_t register_ = 0;  // the last eight bytes, the newest in the low bits
    std::uint64_t bytes_ = 0;
    std::vector<Boundary> extra_;
    std::size_t nextExtra_ = 0;
};

}  // namespace quarnel
