/*
 * Simulates libbz2's run counting byte by byte, so that the piece ends before it would outgrow one
 * block.
 */
#include "publish/bzip2/PieceCutter.h"

namespace quarnel {

size_t PieceCutter::take(const unsigned char* data, size_t len) {
    size_t i = 0;
    for (; i < len && bytes_ < kMaxPieceInput; ++i) {
        const unsigned char c = data[i];
        if (run_ > 0 && c == last_ && run_ < 255) {
            // A fourth equal byte raises the run from 3 places to 5, so with one place left it is
            // refused; bytes 5 to 255 add none.
            if (committed_ + places(run_ + 1) > kBlockPlaces) {
                break;
            }
            ++run_;
        } else {
            const uint32_t ended = committed_ + places(run_);
            if (ended + 1 > kBlockPlaces) {
                break;
            }
            committed_ = ended;
            run_ = 1;
            last_ = c;
        }
        ++bytes_;
    }
    return i;
}

void PieceCutter::startPiece() {
    committed_ = 0;
    run_ = 0;
    bytes_ = 0;
}

}  // namespace quarnel
