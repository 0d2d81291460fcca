#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// Joins bzip2 streams of exactly one block each (block size 9) into one stream of block size 9:
// each block's bits are copied as they are, and the stream's combined CRC is computed from the
// blocks' own CRCs, so any bzip2 decoder reads the result as one ordinary stream. The result is
// produced in order and taken piecewise, so it never has to be held whole.
class Bzip2Joiner {
  public:
    // Starts the stream with its header.
    Bzip2Joiner();

    // Appends the block of `stream`, a complete stream of block size 9 holding one block. Throws
    // std::runtime_error when it is not one.
    void append(std::string_view stream);
    // Ends the stream (end-of-stream marker, combined CRC, padding to a whole byte).
    void finish();

    // The complete bytes produced so far, removed from the joiner (after finish(): all of them).
    std::string take();

  private:
    void putBits(uint64_t value, unsigned count);
    void putBlockBits(const unsigned char* data, uint64_t bits);

    std::string out_;
    unsigned spare_ = 0;  // unused low bits of out_'s last byte (0: it is whole)
    uint32_t combinedCrc_ = 0;
    bool finished_ = false;
};

}  // namespace quarnel
