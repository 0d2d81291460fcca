#include "publish/GzipList.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "publish/AtomicFile.h"
#include "publish/PublishError.h"

namespace quarnel {

namespace {

constexpr int gzipWindow = 15 + 16;  // zlib's window bits plus 16: a gzip header and trailer

struct DeflateEnd {
    void operator()(z_stream* z) const { deflateEnd(z); }
};
struct InflateEnd {
    void operator()(z_stream* z) const { inflateEnd(z); }
};

Bytef* bytesOf(const char* data) {
    return reinterpret_cast<Bytef*>(const_cast<char*>(data));
}

}  // namespace

std::string gzipOf(std::string_view bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWindow, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw PublishError("zlib could not start compressing files.xml");
    }
    const std::unique_ptr<z_stream, DeflateEnd> end(&z);
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = bytesOf(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        throw PublishError("zlib could not compress files.xml");
    }
    out.resize(z.total_out);
    return out;
}

std::optional<std::string> gunzip(std::string_view packed, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, gzipWindow) != Z_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<z_stream, InflateEnd> end(&z);
    z.next_in = bytesOf(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    char piece[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            return std::nullopt;
        }
        const std::size_t got = sizeof piece - z.avail_out;
        if (out.size() + got > limit) {
            return std::nullopt;
        }
        out.append(piece, got);
        if (rc == Z_OK && got == 0 && z.avail_in == 0) {
            return std::nullopt;  // the stream ends before its end
        }
    }
    if (z.avail_in != 0) {
        return std::nullopt;  // more than one stream, or bytes after it
    }
    return out;
}

void writeCompressedList(const std::filesystem::path& serverDir, std::string_view list) {
    const std::filesystem::path target = serverDir / kCompressedListName;
    // Decoding the file there costs a fraction of compressing the list again; a file that holds
    // the list stays as it is (the same bytes when this program wrote it).
    std::ifstream existing(target, std::ios::binary);
    if (existing) {
        const std::string packed(std::istreambuf_iterator<char>(existing), {});
        const std::optional<std::string> held = gunzip(packed, list.size());
        if (held && *held == list) {
            return;
        }
    }
    writeFileAtomically(target, gzipOf(list));
}

}  // namespace quarnel
