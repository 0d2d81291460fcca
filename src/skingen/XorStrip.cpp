/*
 * Turns a list of equal-sized frames into one tall picture of bands, and back. Encoding stores
 * frame 0 as it is and after it the change from each frame to the next; decoding starts from the
 * top band and applies the changes in order, so a lower band means nothing without the ones above
 * it. Both directions work on ARGB32 pixels, whose low 24 bits are the colour.
 */
#include "skingen/XorStrip.h"

#include <stdexcept>

namespace quarnel::skin {

QImage encodeXorStrip(const std::vector<QImage>& frames) {
    if (frames.empty()) {
        throw std::invalid_argument("an animation strip needs at least one frame");
    }
    const int w = frames.front().width();
    const int h = frames.front().height();
    QImage strip(w, h * static_cast<int>(frames.size()), QImage::Format_ARGB32);
    QImage previous = frames.front().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        std::copy_n(reinterpret_cast<const QRgb*>(previous.constScanLine(y)), w,
                    reinterpret_cast<QRgb*>(strip.scanLine(y)));
    }
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // The row loops below use the first frame's width and height for every frame, so a smaller
        // one would be read past its end.
        if (frames[i].size() != frames.front().size()) {
            throw std::invalid_argument("frames of an animation strip differ in size");
        }
        const QImage frame = frames[i].convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            const auto* now = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            const auto* before = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(strip.scanLine(static_cast<int>(i) * h + y));
            for (int x = 0; x < w; ++x) {
                // A red byte of 0xF0 after 0xFF is stored as 0x0F; a pixel that did not change
                // becomes opaque black.
                out[x] = ((now[x] ^ before[x]) & 0x00FFFFFFU) | 0xFF000000U;
            }
        }
        previous = frame;
    }
    return strip;
}

std::vector<QImage> decodeXorStrip(const QImage& strip, int count) {
    // Testing the count first keeps the remainder from dividing by zero.
    if (count < 1 || strip.height() % count != 0) {
        throw std::invalid_argument("strip height is not a multiple of the frame count");
    }
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    const int w = source.width();
    const int h = source.height() / count;
    std::vector<QImage> frames;
    frames.push_back(source.copy(0, 0, w, h));
    for (int i = 1; i < count; ++i) {
        // Starting from a copy of the frame decoded last carries the top band's alpha along, and
        // the XOR undoes the encoder: 0xFF ^ 0x0F is 0xF0 again.
        QImage frame = frames.back().copy();
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
            const auto* band = reinterpret_cast<const QRgb*>(source.constScanLine(i * h + y));
            for (int x = 0; x < w; ++x) {
                out[x] ^= band[x] & 0x00FFFFFFU;
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace quarnel::skin
