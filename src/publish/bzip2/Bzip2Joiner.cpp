#include "publish/bzip2/Bzip2Joiner.h"

#include <stdexcept>

namespace quarnel {

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
constexpr uint64_t kHeaderBits = 32;  // "BZh9"

// `count` (at most 57) bits of `data` from bit `at`, first bit most significant.
uint64_t bitsAt(const unsigned char* data, uint64_t at, unsigned count) {
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint64_t bit = at + i;
        value = value << 1 | ((data[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return value;
}

}  // namespace

Bzip2Joiner::Bzip2Joiner() : out_("BZh9") {}

void Bzip2Joiner::putBits(uint64_t value, unsigned count) {
    while (count > 0) {
        if (spare_ == 0) {
            out_.push_back('\0');
            spare_ = 8;
        }
        const unsigned n = count < spare_ ? count : spare_;
        const unsigned chunk = static_cast<unsigned>((value >> (count - n)) & ((1u << n) - 1));
        out_.back() =
            static_cast<char>(static_cast<unsigned char>(out_.back()) | (chunk << (spare_ - n)));
        spare_ -= n;
        count -= n;
    }
}

void Bzip2Joiner::putBlockBits(const unsigned char* data, uint64_t bits) {
    const uint64_t whole = bits / 8;
    if (spare_ == 0) {
        out_.append(reinterpret_cast<const char*>(data), whole);
    } else {
        // Each source byte straddles the open output byte and a new one.
        const unsigned shift = 8 - spare_;
        out_.reserve(out_.size() + whole + 1);
        for (uint64_t i = 0; i < whole; ++i) {
            const unsigned char b = data[i];
            out_.back() = static_cast<char>(static_cast<unsigned char>(out_.back()) | (b >> shift));
            out_.push_back(static_cast<char>(static_cast<unsigned char>(b << spare_)));
        }
    }
    const unsigned rest = static_cast<unsigned>(bits % 8);
    if (rest > 0) {
        putBits(static_cast<uint64_t>(data[whole] >> (8 - rest)), rest);
    }
}

void Bzip2Joiner::append(std::string_view stream) {
    if (finished_) {
        throw std::logic_error("bzip2 join: a block after the end of the stream");
    }
    const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
    const uint64_t total = static_cast<uint64_t>(stream.size()) * 8;
    // Header, then a block (magic, CRC, at least a few bytes), the end marker and its CRC.
    if (stream.size() < 4 + 10 + 10 || stream.substr(0, 4) != "BZh9" ||
        bitsAt(data, kHeaderBits, 48) != kBlockMagic) {
        throw std::runtime_error("bzip2 join: a piece is not a stream of block size 9");
    }
    const uint32_t blockCrc = static_cast<uint32_t>(bitsAt(data, kHeaderBits + 48, 32));
    // The end marker and the stream's CRC close the stream, padded with zero bits to a byte. With
    // one block the stream's CRC is that block's CRC.
    uint64_t end = 0;
    for (unsigned pad = 0; pad < 8 && end == 0; ++pad) {
        const uint64_t at = total - pad - 80;
        if (bitsAt(data, total - pad, pad) == 0 && bitsAt(data, at, 48) == kEndMagic &&
            bitsAt(data, at + 48, 32) == blockCrc) {
            end = at;
        }
    }
    if (end <= kHeaderBits + 80) {
        throw std::runtime_error("bzip2 join: a piece does not hold exactly one block");
    }
    putBlockBits(data + kHeaderBits / 8, end - kHeaderBits);
    combinedCrc_ = (combinedCrc_ << 1 | combinedCrc_ >> 31) ^ blockCrc;
}

void Bzip2Joiner::finish() {
    if (finished_) {
        return;
    }
    putBits(kEndMagic, 48);
    putBits(combinedCrc_, 32);
    spare_ = 0;  // padding: the low bits are zero already
    finished_ = true;
}

std::string Bzip2Joiner::take() {
    std::string done;
    if (spare_ == 0) {
        done.swap(out_);
    } else {
        done.assign(out_, 0, out_.size() - 1);
        out_.erase(0, out_.size() - 1);
    }
    return done;
}

}  // namespace quarnel
