#include "engine/bzip2/Bzip2BlockScanner.h"

#include <algorithm>
#include <array>

namespace quarnel {

namespace {

constexpr std::uint64_t magicMask = (std::uint64_t{1} << 48) - 1;

// For the two bytes before the newest one (taken as a 16-bit number), which (magic, shift)
// pairs they fit: bit s for the block magic ending s bits before the end of the newest byte,
// bit 8 + s for the end-of-stream magic. Those two bytes lie wholly inside any magic that ends
// in the newest byte, so a zero entry rules out every candidate with one table look-up.
struct Candidates {
    std::array<std::uint16_t, 65536> table{};
    Candidates() {
        for (unsigned s = 0; s < 8; ++s) {
            const unsigned shift = 8 - s;
            table[(Bzip2BlockScanner::blockMagic >> shift) & 0xffff] |=
                static_cast<std::uint16_t>(1u << s);
            table[(Bzip2BlockScanner::endMagic >> shift) & 0xffff] |=
                static_cast<std::uint16_t>(1u << (8 + s));
        }
    }
};

const Candidates& candidates() {
    static const Candidates instance;
    return instance;
}

}  // namespace

void Bzip2BlockScanner::addFalseBoundaries(std::vector<Boundary> extra) {
    extra_.insert(extra_.end(), extra.begin(), extra.end());
    std::sort(extra_.begin() + static_cast<std::ptrdiff_t>(nextExtra_), extra_.end(),
              [](const Boundary& a, const Boundary& b) { return a.bit < b.bit; });
}

void Bzip2BlockScanner::reportFalseUpTo(std::uint64_t endBit, std::vector<Boundary>& found) {
    while (nextExtra_ < extra_.size() && extra_[nextExtra_].bit + 48 <= endBit) {
        found.push_back(extra_[nextExtra_++]);
    }
}

void Bzip2BlockScanner::scan(const unsigned char* data, std::size_t n,
                             std::vector<Boundary>& found) {
    const auto& table = candidates().table;
    std::uint64_t reg = register_;
    const bool seams = nextExtra_ < extra_.size();
    for (std::size_t i = 0; i < n; ++i) {
        reg = (reg << 8) | data[i];
        const std::uint16_t hits = table[(reg >> 8) & 0xffff];
        if (hits == 0 && !seams) {
            continue;
        }
        const std::uint64_t byteEnd = (bytes_ + i + 1) * 8;
        // Candidates are checked from the earliest end to the latest (largest shift first), so
        // the boundaries come out in stream order.
        for (int s = 7; s >= 0; --s) {
            const std::uint64_t end = byteEnd - static_cast<unsigned>(s);
            if (seams) {
                reportFalseUpTo(end, found);
            }
            if (end < headerBits + 48 || (hits & (0x101u << s)) == 0) {
                continue;
            }
            const std::uint64_t value = (reg >> s) & magicMask;
            if ((hits & (1u << s)) && value == blockMagic) {
                found.push_back({end - 48, Kind::Block});
            } else if ((hits & (0x100u << s)) && value == endMagic) {
                found.push_back({end - 48, Kind::End});
            }
        }
    }
    register_ = reg;
    bytes_ += n;
}

std::uint64_t Bzip2BlockScanner::bitsAt(const unsigned char* data, std::size_t size,
                                        std::uint64_t bit, unsigned count) {
    if (bit + count > std::uint64_t{size} * 8) {
        return ~std::uint64_t{0};
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t b = bit + i;
        value = (value << 1) | ((data[b / 8] >> (7 - b % 8)) & 1u);
    }
    return value;
}

}  // namespace quarnel
