// The fast block decoder: every block bzip2 writes comes out byte for byte, whatever the output
// room, and whatever it takes as intact libbz2 decodes to the same bytes; anything else it
// leaves to libbz2.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/bzip2/FastBzip2Block.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

constexpr std::uint64_t blockMagic = 0x314159265359ull;
constexpr std::uint64_t endMagic = 0x177245385090ull;

std::uint64_t bitsOf(const std::string& s, std::uint64_t bit, unsigned count) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t b = bit + i;
        v = b / 8 < s.size()
                ? (v << 1) | ((static_cast<unsigned char>(s[b / 8]) >> (7 - b % 8)) & 1u)
                : v << 1;
    }
    return v;
}

// The content of a whole stream decoded block by block by the fast decoder alone, checking the
// combined CRC at its end; nothing when it declines any block.
std::optional<std::string> decodeFast(FastBzip2Block& block, const std::string& stream,
                                      std::size_t room) {
    const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
    std::string content;
    std::vector<unsigned char> out(room);
    std::uint64_t at = 32;
    std::uint32_t combined = 0;
    while (bitsOf(stream, at, 48) == blockMagic) {
        if (!block.read(data, stream.size(), at, stream[3])) {
            return std::nullopt;
        }
        while (const std::size_t n = block.produce(out.data(), out.size())) {
            content.append(reinterpret_cast<const char*>(out.data()), n);
        }
        if (!block.intact()) {
            return std::nullopt;
        }
        combined = ((combined << 1) | (combined >> 31)) ^ block.storedCrc();
        at = block.endBit();
    }
    if (bitsOf(stream, at, 48) != endMagic || bitsOf(stream, at + 48, 32) != combined) {
        return std::nullopt;
    }
    return content;
}

// Runs of every length from 1 to 300 of changing bytes: the four-byte runs and their counts
// (0 to 255, and runs longer than one count holds).
std::string runsOfEveryLength() {
    std::string s;
    for (unsigned length = 1; length <= 300; ++length) {
        s.append(length, static_cast<char>('a' + length % 26));
    }
    return s;
}

std::string allBytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += static_cast<char>((i * 7 + i / 256) & 0xff);
    }
    return s;
}

}  // namespace

TEST(FastBzip2Block, DecodesWhatBzip2WritesByteForByte) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"one byte", "x"},
        {"three bytes", "abc"},
        {"four equal bytes at the end (a count of 0 last)", "abcdxxxx"},
        {"five equal bytes", "xxxxx"},
        {"259 and 260 equal bytes", std::string(259, 'q') + "r" + std::string(260, 's')},
        {"a run longer than a block holds", std::string(3'000'000, 'z')},
        {"runs of every length", runsOfEveryLength()},
        {"every byte value", allBytes(70000)},
        {"text over several blocks", wordText(2'500'000, 1)},
        {"incompressible", noise(1'000'000, 2)},
    };
    FastBzip2Block block;
    for (const auto& c : cases) {
        for (const int level : {1, 9}) {
            const std::string stream = bzip2Compress(c.content, level);
            for (const std::size_t room : {FastBzip2Block::minimumCapacity, std::size_t{1} << 20}) {
                SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level) + ", room " +
                             std::to_string(room));
                const std::optional<std::string> decoded = decodeFast(block, stream, room);
                ASSERT_TRUE(decoded.has_value());
                EXPECT_TRUE(*decoded == c.content);
            }
        }
    }
}

TEST(FastBzip2Block, TakesNothingAsIntactThatLibbz2DecodesOtherwise) {
    // Every single bit of a small stream flipped: the fast decoder either declines (read or
    // intact false) or gives exactly what libbz2 gives; a damaged block is never taken.
    const std::string content = wordText(1500, 3) + allBytes(300);
    const std::string stream = bzip2Compress(content, 9);
    FastBzip2Block block;
    unsigned declined = 0;
    for (std::uint64_t bit = 32; bit < stream.size() * 8; ++bit) {
        std::string damaged = stream;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
        const std::optional<std::string> fast = decodeFast(block, damaged, 4096);
        if (!fast) {
            ++declined;
            continue;
        }
        SCOPED_TRACE("bit " + std::to_string(bit));
        std::string plain;
        EXPECT_NO_THROW(plain = bzip2Decompress(damaged));
        EXPECT_TRUE(*fast == plain);
    }
    // Nearly every flip damages the stream (the end's padding bits do not).
    EXPECT_GT(declined, (stream.size() * 8 - 32) * 9 / 10);
}

TEST(FastBzip2Block, LeavesRandomisedBlocksToLibbz2) {
    std::string content;
    const std::string stream = randomisedBzip2(wordText(20000, 4), content);
    FastBzip2Block block;
    EXPECT_FALSE(block.read(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                            32, stream[3]));
}

TEST(FastBzip2Block, NeverReadsBeyondTheBytesGiven) {
    // The block cut short anywhere: declined, not read past the end (the sanitizer build
    // watches the copy's end).
    const std::string stream = bzip2Compress(wordText(40000, 5), 9);
    FastBzip2Block block;
    ASSERT_TRUE(
        block.read(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), 32, '9'));
    const std::size_t blockBytes = static_cast<std::size_t>(block.endBit() / 8);
    for (std::size_t cut = 4; cut < blockBytes; cut += 7) {
        const std::string head = stream.substr(0, cut);
        std::vector<unsigned char> copy(head.begin(), head.end());
        EXPECT_FALSE(block.read(copy.data(), copy.size(), 32, '9')) << "cut at " << cut;
    }
}

TEST(FastBzip2Block, LessRoomThanAStepNeedsWritesNothing) {
    const std::string stream = bzip2Compress(std::string(1000, 'a'), 9);
    FastBzip2Block block;
    ASSERT_TRUE(
        block.read(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), 32, '9'));
    std::vector<unsigned char> room(100);  // the sanitizer build watches its end
    EXPECT_EQ(block.produce(room.data(), room.size()), 0u);
    EXPECT_FALSE(block.intact());
}

TEST(FastBzip2Block, LentDecodersAreKeptForTheNextUser) {
    const FastBzip2Block* first = nullptr;
    {
        const FastBzip2Block::Lease a = FastBzip2Block::lease();
        first = a.get();
    }
    const FastBzip2Block::Lease b = FastBzip2Block::lease();
    EXPECT_EQ(b.get(), first);
    const FastBzip2Block::Lease c = FastBzip2Block::lease();
    EXPECT_NE(c.get(), b.get());
}
