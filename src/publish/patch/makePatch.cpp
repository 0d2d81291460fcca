/*
 * Compresses the new content with libzstd while the old content serves as a prefix to match
 * against, so the parts they share cost little. Parameters, pledged size and prefix are all set on
 * the context before the first compression call, and each libzstd result passes through check().
 */
#include "publish/patch/makePatch.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

#include "publish/PublishError.h"
#include "publish/patch/patchParameters.h"

namespace quarnel {

namespace {

struct FreeContext {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// libzstd returns errors in the same size_t as its results, so a value must pass here before it is
// used as a size.
void check(std::size_t rc) {
    if (ZSTD_isError(rc)) {
        throw PublishError(std::string("libzstd: ") + ZSTD_getErrorName(rc));
    }
}

}  // namespace

std::optional<std::string> makePatch(std::string_view from, std::string_view to, int level) {
    if (std::max<std::uint64_t>(from.size(), to.size()) > patchSizeLimit) {
        return std::nullopt;
    }
    const PatchParameters parameters = patchParameters(from.size(), to.size(), level);
    std::unique_ptr<ZSTD_CCtx, FreeContext> context(ZSTD_createCCtx());
    if (!context) {
        throw std::bad_alloc();
    }
    ZSTD_CCtx* c = context.get();
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, parameters.level));
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, parameters.windowLog));
    // With no workers supported, the parameter is left alone and the calling thread compresses.
    if (parameters.workers > 0) {
        check(ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, parameters.workers));
    }
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1));
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1));
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1));
    check(ZSTD_CCtx_setPledgedSrcSize(c, to.size()));
    // libzstd refers to these bytes without copying them, so `from` must stay valid until the
    // frame ends. The prefix serves one frame only.
    check(ZSTD_CCtx_refPrefix(c, from.data(), from.size()));
    // The patch grows piece by piece: a buffer of the input's bound would be as large as the file.
    std::string patch;
    std::string piece(ZSTD_CStreamOutSize(), '\0');
    ZSTD_inBuffer in{to.data(), to.size(), 0};
    for (;;) {
        ZSTD_outBuffer out{piece.data(), piece.size(), 0};
        // The result is what is still to be flushed: nonzero asks for another turn with an empty
        // buffer, zero means the frame is complete.
        const std::size_t left = ZSTD_compressStream2(c, &out, &in, ZSTD_e_end);
        check(left);
        patch.append(piece.data(), out.pos);
        if (left == 0) {
            return patch;
        }
    }
}

}  // namespace quarnel
