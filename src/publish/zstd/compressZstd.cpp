/*
 * Compresses one file into a single zstd frame, after checking that its content still has the
 * digest the caller expects. The source is mapped once, and both the digest and the compressor
 * read that mapping. Output goes piece by piece through an AtomicFile, which is committed only
 * when the frame is complete; each failure before that throws PublishError.
 */
#include "publish/zstd/compressZstd.h"

#include <zstd.h>

#include <memory>
#include <vector>

#include "common/Md5.h"
#include "publish/AtomicFile.h"
#include "publish/PublishError.h"
#include "publish/patch/MappedFile.h"

namespace quarnel {

namespace {

struct FreeCCtx {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void set(ZSTD_CCtx* context, ZSTD_cParameter parameter, int value) {
    const std::size_t rc = ZSTD_CCtx_setParameter(context, parameter, value);
    if (ZSTD_isError(rc)) {
        throw PublishError(std::string("libzstd refused a setting: ") + ZSTD_getErrorName(rc));
    }
}

}  // namespace

uint64_t compressZstd(const std::filesystem::path& source, const std::filesystem::path& target,
                      const Md5Digest& expected, const ZstdSettings& settings) {
    const MappedFile input(source);
    const std::string_view bytes = input.bytes();
    if (md5Of(bytes) != expected) {
        throw PublishError(source.string() + " changed while it was published; publish again");
    }
    const std::unique_ptr<ZSTD_CCtx, FreeCCtx> context(ZSTD_createCCtx());
    if (!context) {
        throw PublishError("libzstd could not start (out of memory)");
    }
    set(context.get(), ZSTD_c_compressionLevel, settings.level);
    set(context.get(), ZSTD_c_checksumFlag, 1);
    set(context.get(), ZSTD_c_contentSizeFlag, 1);
    // The value is a power of two: 27 means a window of 128 MiB. Decoders need that much memory,
    // and by default libzstd refuses to stream-decode windows above 27.
    if (settings.longWindow > 0) {
        set(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
        set(context.get(), ZSTD_c_windowLog, settings.longWindow);
    }
    // Must come before the first compress call, because the frame header that stores the size is
    // written first.
    ZSTD_CCtx_setPledgedSrcSize(context.get(), bytes.size());
    AtomicFile out(target);
    std::vector<char> buffer(ZSTD_CStreamOutSize() * 8);
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    // Starts non-zero so that the loop runs at least once: an empty source still gives a valid
    // frame.
    std::size_t left = 1;
    while (left != 0) {
        ZSTD_outBuffer piece{buffer.data(), buffer.size(), 0};
        // With ZSTD_e_end the result is how much is still to be flushed, and 0 once the frame is
        // finished, so a full buffer just means another round.
        left = ZSTD_compressStream2(context.get(), &piece, &in, ZSTD_e_end);
        if (ZSTD_isError(left)) {
            throw PublishError("cannot compress " + source.string() +
                               " with zstd: " + ZSTD_getErrorName(left));
        }
        out.write(buffer.data(), piece.pos);
    }
    const uint64_t size = out.size();
    out.commit();
    return size;
}

}  // namespace quarnel
