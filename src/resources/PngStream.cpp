/*
 * Measures a PNG stream by stepping from chunk to chunk up to IEND, checking lengths and CRCs; no
 * picture is decoded.
 */
#include "resources/PngStream.h"

#include <QtEndian>
#include <cstring>

#include "common/Crc32.h"

namespace quarnel {

qsizetype pngStreamLength(const QByteArray& data, qsizetype offset) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (offset < 0 || offset > data.size() || data.size() - offset < 8 ||
        std::memcmp(data.constData() + offset, kSignature, 8) != 0) {
        return -1;
    }
    qsizetype position = offset + 8;
    while (true) {
        // length (4), type (4), data (length), CRC (4) over type and data
        if (data.size() - position < 12) {
            return -1;
        }
        const char* chunk = data.constData() + position;
        const quint32 length = qFromBigEndian<quint32>(chunk);
        // Checked before the CRC is read, which lies behind the chunk's data: with 20 bytes left,
        // a length of 8 passes and 9 does not.
        if (length > 0x7FFFFFFFu || static_cast<qsizetype>(length) > data.size() - position - 12) {
            return -1;
        }
        const quint32 stored = qFromBigEndian<quint32>(chunk + 8 + length);
        if (crc32(chunk + 4, 4 + static_cast<std::size_t>(length)) != stored) {
            return -1;
        }
        // Advances before the type is tested, so that IEND's own 12 bytes are counted in the
        // result.
        position += 12 + static_cast<qsizetype>(length);
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            return position - offset;
        }
    }
}

}  // namespace quarnel
