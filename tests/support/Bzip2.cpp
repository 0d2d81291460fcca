#include "support/Bzip2.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace quarnel::test {

std::string bzip2Compress(std::string_view data, int blockSize) {
    // bzip2's documented bound for its output: 1% more than the input plus 600 bytes.
    std::string out(data.size() + data.size() / 100 + 601, '\0');
    unsigned int outLen = static_cast<unsigned int>(out.size());
    int rc = BZ2_bzBuffToBuffCompress(out.data(), &outLen, const_cast<char*>(data.data()),
                                      static_cast<unsigned int>(data.size()), blockSize, 0, 0);
    if (rc != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed with code " + std::to_string(rc));
    }
    out.resize(outLen);
    return out;
}

std::string bzip2Decompress(std::string_view streams) {
    std::string out;
    size_t pos = 0;
    char buf[65536];
    do {
        bz_stream s{};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
            throw std::runtime_error("bzip2 decoder init failed");
        }
        std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
        s.next_in = const_cast<char*>(streams.data() + pos);
        s.avail_in = static_cast<unsigned int>(streams.size() - pos);
        int rc = BZ_OK;
        while (rc == BZ_OK) {
            s.next_out = buf;
            s.avail_out = sizeof buf;
            rc = BZ2_bzDecompress(&s);
            out.append(buf, sizeof buf - s.avail_out);
            if (rc == BZ_OK && s.avail_in == 0 && s.avail_out == sizeof buf) {
                throw std::runtime_error("bzip2 data ends inside a stream");
            }
        }
        if (rc != BZ_STREAM_END) {
            throw std::runtime_error("bad bzip2 data (code " + std::to_string(rc) + ")");
        }
        pos = streams.size() - s.avail_in;
    } while (pos < streams.size());
    return out;
}

namespace {

std::uint32_t blockCrc(std::string_view data) {
    std::uint32_t crc = 0xffffffffu;
    for (const char ch : data) {
        crc ^= std::uint32_t{static_cast<unsigned char>(ch)} << 24;
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    return ~crc;
}

void putBits(std::string& s, std::uint64_t bit, std::uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t b = bit + i;
        const auto mask = static_cast<unsigned char>(0x80u >> (b % 8));
        auto& byte = reinterpret_cast<unsigned char&>(s[b / 8]);
        byte = ((value >> (count - 1 - i)) & 1u) ? (byte | mask) : (byte & ~mask);
    }
}

std::uint64_t bitsAt(const std::string& s, std::uint64_t bit, unsigned count) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t b = bit + i;
        v = (v << 1) | ((static_cast<unsigned char>(s[b / 8]) >> (7 - b % 8)) & 1u);
    }
    return v;
}

}  // namespace

std::string randomisedBzip2(std::string_view data, std::string& content) {
    std::string stream = bzip2Compress(data, 9);
    // Header (32 bits), block magic (48), block CRC (32), then the randomised flag.
    putBits(stream, 112, 1, 1);
    // libbz2 gives the content before it finds that the CRC no longer matches.
    content.clear();
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 decoder init failed");
    }
    {
        std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
        s.next_in = stream.data();
        s.avail_in = static_cast<unsigned int>(stream.size());
        char buf[65536];
        int rc = BZ_OK;
        while (rc == BZ_OK) {
            s.next_out = buf;
            s.avail_out = sizeof buf;
            rc = BZ2_bzDecompress(&s);
            content.append(buf, sizeof buf - s.avail_out);
        }
    }
    const std::uint32_t crc = blockCrc(content);
    putBits(stream, 80, crc, 32);
    // One block: the stream's combined CRC is the block's. It follows the end magic.
    std::uint64_t end = stream.size() * 8 - 80;
    while (end > 0 && bitsAt(stream, end, 48) != 0x177245385090ull) {
        --end;
    }
    putBits(stream, end + 48, crc, 32);
    if (bzip2Decompress(stream) != content) {
        throw std::runtime_error("the randomised stream does not decode to its content");
    }
    return stream;
}

std::string md5Hex(std::string_view data) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) {
        throw std::runtime_error("MD5 failed");
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex.push_back(digits[md[i] >> 4]);
        hex.push_back(digits[md[i] & 15]);
    }
    return hex;
}

}  // namespace quarnel::test
