// The block-parallel decode of a single file's bzip2 stream on arbitrary bytes, checked against
// libbz2's plain decode of the same bytes. Whatever arrives:
//  * the decoder reports the end only where the plain decode ends the stream, with the same
//    content and its MD5 (never a false success: a damaged or unfinished stream is not ended);
//  * a stream the plain decode takes whole is never reported damaged.
// The first byte chooses the piece size, the number of workers and tight buffering.
#include <bzlib.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/bzip2/Bzip2BlockDecoder.h"
#include "pool/WorkerPool.h"

namespace {

using namespace quarnel;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_block_decode: %s\n", what);
    std::abort();
}

enum class Plain { Ended, Damaged, Unfinished };

struct PlainDecode {
    Plain result = Plain::Unfinished;
    std::size_t streamBytes = 0;  // where the stream ended
    std::string content;
};

// libbz2's one-call decoder over the whole input; output beyond the limit counts as unfinished
// (the block decoder is then not compared).
PlainDecode plainDecode(const char* data, std::size_t size, std::size_t limit, bool& tooLarge) {
    PlainDecode out;
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
        fail("BZ2_bzDecompressInit failed");
    }
    const std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
    s.next_in = const_cast<char*>(data);
    s.avail_in = static_cast<unsigned>(size);
    char buffer[65536];
    for (;;) {
        s.next_out = buffer;
        s.avail_out = sizeof buffer;
        const int rc = BZ2_bzDecompress(&s);
        out.content.append(buffer, sizeof buffer - s.avail_out);
        if (out.content.size() > limit) {
            tooLarge = true;
            return out;
        }
        if (rc == BZ_STREAM_END) {
            out.result = Plain::Ended;
            out.streamBytes = size - s.avail_in;
            return out;
        }
        if (rc != BZ_OK) {
            out.result = Plain::Damaged;
            return out;
        }
        if (s.avail_in == 0 && s.avail_out != 0) {
            return out;  // every byte taken, the stream goes on
        }
    }
}

std::string md5(const std::string& content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr)) {
        fail("EVP_Digest failed");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string readAll(int fd, std::uint64_t length) {
    std::string s(length, '\0');
    std::size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = ::pread(fd, s.data() + at, s.size() - at, static_cast<off_t>(at));
        if (n <= 0) {
            fail("reading the decoded file failed");
        }
        at += static_cast<std::size_t>(n);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t knobs = data[0];
    const char* stream = reinterpret_cast<const char*>(data) + 1;
    const std::size_t length = size - 1;
    // The decoder expects a valid header first (the receiver checks it before handing over).
    if (length < 4 || stream[0] != 'B' || stream[1] != 'Z' || stream[2] != 'h' || stream[3] < '1' ||
        stream[3] > '9') {
        return 0;
    }
    bool tooLarge = false;
    const PlainDecode plain = plainDecode(stream, length, 64u << 20, tooLarge);
    if (tooLarge) {
        return 0;
    }

    char path[] = "/tmp/quarnel-fuzz-block-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        fail("mkstemp failed");
    }
    ::unlink(path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};

    static const std::size_t pieces[] = {1, 3, 7, 64, 1000, 4096, 65536, 1u << 30};
    static WorkerPool pool;
    Bzip2BlockDecoder::Options options;
    options.pool = &pool;
    options.workers = 1 + (knobs >> 3) % 3;
    if (knobs & 0x20) {
        options.chunkSize = 4096;
        options.bufferedChunks = 1;
        options.byteLimit = 1;
    }
    const std::size_t piece = pieces[knobs % 8];

    Bzip2BlockDecoder::Outcome outcome;
    std::size_t fedBefore = 0;  // bytes given in calls before the last one
    bool ended = false;
    std::string content;
    std::string digest;
    {
        EntrySink sink{UniqueFd(::dup(fd))};
        Bzip2BlockDecoder decoder(sink, options);
        for (std::size_t at = 0; at < length; at += piece) {
            const std::size_t n = std::min(piece, length - at);
            outcome = decoder.feed(stream + at, n);
            if (outcome.result != Bzip2BlockDecoder::Result::Continue) {
                fedBefore = at;
                break;
            }
        }
        if (outcome.result == Bzip2BlockDecoder::Result::WriteFailed) {
            fail("writing to a temporary file failed");
        }
        ended = outcome.result == Bzip2BlockDecoder::Result::Ended;
        if (ended) {
            Md5Digest d{};
            if (!sink.digest(d)) {
                fail("the decoder ended the stream but has no digest");
            }
            digest.assign(reinterpret_cast<const char*>(d.data()), d.size());
            content = readAll(fd, sink.written());
        }
    }

    if (ended) {
        if (plain.result != Plain::Ended) {
            fail(plain.result == Plain::Damaged ? "ended a stream that libbz2 finds damaged"
                                                : "ended a stream that libbz2 finds unfinished");
        }
        if (fedBefore + outcome.consumed != plain.streamBytes) {
            fail("the stream ended at another byte than libbz2 ends it");
        }
        if (content != plain.content) {
            fail("the decoded content differs from libbz2's");
        }
        if (digest != md5(plain.content)) {
            fail("the digest is not the content's MD5");
        }
    } else if (plain.result == Plain::Ended &&
               outcome.result == Bzip2BlockDecoder::Result::Damaged) {
        fail("reported damage in a stream that libbz2 decodes whole");
    } else if (plain.result == Plain::Ended) {
        fail("did not end a stream that libbz2 decodes whole");
    }
    return 0;
}
