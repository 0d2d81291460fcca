#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

// Decides where a file is cut so that libbz2 (block size 9) compresses each piece into exactly one
// block. libbz2 counts its 900k limit after its first run-length stage: a run of 4 to 255 equal
// bytes takes 5 places in the block, a shorter run one place per byte, and a run is cut after 255
// bytes. The cutter follows that stage over the bytes offered and takes as many as keep the piece
// (its open run included, as libbz2 writes it when the piece's stream ends) below libbz2's limit,
// and never more than kMaxPieceInput bytes, so long runs do not make a piece unbounded in memory.
class PieceCutter {
  public:
    // libbz2's block capacity at level 9 less one place: a piece that stays at or under it is never
    // split into a second block.
    static constexpr uint32_t kBlockPlaces = 100000 * 9 - 19 - 1;
    static constexpr size_t kMaxPieceInput = 4u << 20;

    // How many of the `len` bytes at `data` still fit into the current piece (all of them or
    // fewer); the bytes taken count as part of it. When fewer than `len` fit, the piece is full:
    // call startPiece() before offering the rest.
    size_t take(const unsigned char* data, size_t len);
    void startPiece();
    // Input bytes in the current piece.
    size_t pieceBytes() const { return bytes_; }

  private:
    static uint32_t places(uint32_t run) { return run < 4 ? run : 5; }

    uint32_t committed_ = 0;  // places of the runs already ended
    uint32_t run_ = 0;        // length of the open run (0: none)
    unsigned char last_ = 0;  // its byte
    size_t bytes_ = 0;
};

}  // namespace quarnel
