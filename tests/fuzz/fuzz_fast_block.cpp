// The fast block decoder on arbitrary bits: whatever block it takes as intact, libbz2 decodes
// to the same bytes (as a stream of that one block); it never reads outside the bytes given.
// The first byte chooses the level and the output room.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/bzip2/FastBzip2Block.h"

namespace {

using namespace quarnel;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_fast_block: %s\n", what);
    std::abort();
}

void putBits(std::vector<unsigned char>& out, std::uint64_t& bits, std::uint64_t value,
             unsigned count) {
    for (unsigned i = count; i-- > 0;) {
        if (bits % 8 == 0) {
            out.push_back(0);
        }
        if ((value >> i) & 1u) {
            out.back() |= static_cast<unsigned char>(0x80u >> (bits % 8));
        }
        ++bits;
    }
}

// libbz2's decode of "BZh<level>", the block's bits, the end magic and the block's CRC.
bool plainDecode(const unsigned char* block, std::uint64_t blockBits, char level, std::uint32_t crc,
                 std::string& content) {
    std::vector<unsigned char> stream;
    std::uint64_t bits = 0;
    putBits(stream, bits, 0x425a68, 24);
    putBits(stream, bits, static_cast<unsigned char>(level), 8);
    for (std::uint64_t b = 0; b < blockBits; ++b) {
        putBits(stream, bits, (block[b / 8] >> (7 - b % 8)) & 1u, 1);
    }
    putBits(stream, bits, 0x177245385090ull, 48);
    putBits(stream, bits, crc, 32);
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
        fail("BZ2_bzDecompressInit failed");
    }
    const std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
    s.next_in = reinterpret_cast<char*>(stream.data());
    s.avail_in = static_cast<unsigned>(stream.size());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        s.next_out = buffer.data();
        s.avail_out = static_cast<unsigned>(buffer.size());
        const int rc = BZ2_bzDecompress(&s);
        content.append(buffer.data(), buffer.size() - s.avail_out);
        if (rc == BZ_STREAM_END) {
            return s.avail_in == 0;
        }
        if (rc != BZ_OK || (s.avail_in == 0 && s.avail_out != 0)) {
            return false;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const char level = static_cast<char>('1' + data[0] % 9);
    const std::size_t room = data[0] & 0x80 ? FastBzip2Block::minimumCapacity : 1u << 16;
    // An exact copy, so that the sanitizer sees any read past the end.
    const std::vector<unsigned char> block(data + 1, data + size);
    static FastBzip2Block decoder;
    if (!decoder.read(block.data(), block.size(), 0, level)) {
        return 0;
    }
    std::string fast;
    std::vector<unsigned char> out(room);
    while (const std::size_t n = decoder.produce(out.data(), out.size())) {
        fast.append(reinterpret_cast<const char*>(out.data()), n);
    }
    if (!decoder.intact()) {
        return 0;
    }
    std::string plain;
    if (!plainDecode(block.data(), decoder.endBit(), level, decoder.storedCrc(), plain)) {
        fail("took a block as intact that libbz2 rejects");
    }
    if (plain != fast) {
        fail("the content differs from libbz2's");
    }
    return 0;
}
