#include "Bzip2.h"

#include <bzlib.h>
#include <openssl/evp.h>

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
