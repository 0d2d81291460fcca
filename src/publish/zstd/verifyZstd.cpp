/*
 * Checks a .zst from the cheapest test to the dearest: presence, size on disk, then a full
 * decompression whose output is counted and fed to MD5 chunk by chunk. The first mismatch ends the
 * check and its text is returned. Content is never held whole, so memory for the output stays at
 * one buffer whatever the file's length.
 */
#define ZSTD_STATIC_LINKING_ONLY
#include "publish/zstd/verifyZstd.h"

#include <zstd.h>

#include <memory>
#include <system_error>
#include <vector>

#include "common/ManifestWriter.h"
#include "common/Md5.h"
#include "publish/PublishError.h"
#include "publish/patch/MappedFile.h"

namespace quarnel {

namespace {

struct FreeDCtx {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

std::optional<std::string> zstdProblem(const std::filesystem::path& file,
                                       const std::string& listedSize, const std::string& listedHash,
                                       const std::string& listedLength) {
    std::error_code ec;
    // With `ec` given, a path that cannot be examined also counts as missing instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return "its .zst file is missing";
    }
    const uint64_t size = std::filesystem::file_size(file, ec);
    // Numbers are compared as decimal text, so a listed "007" does not match 7 bytes.
    if (ec || std::to_string(size) != listedSize) {
        return "its .zst file has " + std::to_string(size) + " bytes, files.xml lists " +
               listedSize;
    }
    // Declared outside the try block because `bytes` views the mapping until decoding ends.
    std::optional<MappedFile> mapped;
    try {
        mapped.emplace(file);
    } catch (const PublishError& e) {
        return std::string("cannot read the .zst file: ") + e.what();
    }
    const std::string_view bytes = mapped->bytes();
    const std::unique_ptr<ZSTD_DCtx, FreeDCtx> context(ZSTD_createDCtx());
    Md5 md5;
    if (!context || !md5.init()) {
        return "cannot start libzstd or MD5";
    }
    // Any window the publisher can write (--zstd-long up to 31).
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
    std::vector<char> output(ZSTD_DStreamOutSize() * 8);
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    uint64_t produced = 0;
    // ZSTD_decompressStream returns 0 once a frame is decoded and flushed; starting at 1 lets the
    // loop run at least once.
    std::size_t rc = 1;
    while (rc != 0) {
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        rc = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(rc)) {
            return std::string("the .zst file is damaged (") + ZSTD_getErrorName(rc) + ")";
        }
        md5.update(output.data(), out.pos);
        produced += out.pos;
        // Used-up input alone does not prove truncation: a full output buffer may mean decoded
        // data is still waiting inside libzstd, so another round is needed. Only when room was
        // left over is the frame really cut off.
        if (rc != 0 && in.pos == in.size && out.pos < out.size) {
            return "the .zst file ends before its frame does";
        }
    }
    // The loop stops at the end of the first frame, so trailing bytes of any sort land here.
    if (in.pos != in.size) {
        return "the .zst file holds more than one frame";
    }
    if (std::to_string(produced) != listedLength) {
        return "its .zst holds " + std::to_string(produced) + " bytes, files.xml lists " +
               listedLength;
    }
    Md5Digest digest{};
    if (!md5.final(digest)) {
        return "cannot finish MD5";
    }
    if (hashHex(digest) != listedHash) {
        return "its .zst holds content with the digest " + hashHex(digest) + ", files.xml lists " +
               listedHash;
    }
    return std::nullopt;
}

}  // namespace quarnel
