/*
 * Cuts a progress bar's place out of the window picture and paints the parts of the bar for it.
 * paintProgressLayers is the entry: it crops the window, has paintFill draw the full groove into a
 * copy of the crop, and gets the rim and the comet from paintDecoration and paintPeak, which start
 * from transparent images. Shapes are built in layout pixels and then enlarged, and the ripples
 * and the comet are computed from layout coordinates, so both scales show the same bar. The
 * helpers share no state beyond their arguments.
 */
#include "skingen/ProgressLayers.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "skingen/DistanceField.h"
#include "skingen/Metal.h"
#include "skingen/Noise.h"
#include "skingen/Scaled.h"

namespace quarnel::skin {

namespace {

// The corner radius is half the height, so a groove wider than it is tall ends in half circles.
QPainterPath grooveShape(const QRectF& g) {
    QPainterPath p;
    p.addRoundedRect(g, g.height() / 2.0, g.height() / 2.0);
    return p;
}

// `g` is the groove in the bar's layout pixels; the bar picture has `scale` pixels to each.
void paintFill(QImage& bar, const QRectF& layoutGroove, Fill fill, int scale) {
    const QRectF g = scaledRect(layoutGroove, scale);
    QPainter p(&bar);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is taken before scaling, so it stays half a layout pixel at scale 2. The rim's
    // stroke in paintDecoration reaches 1.5 pixels into the groove and so covers this edge.
    const QPainterPath shape =
        scaledPath(grooveShape(layoutGroove.adjusted(0.5, 0.5, -0.5, -0.5)), scale);
    QLinearGradient body(0, g.top(), 0, g.bottom());
    if (fill == Fill::Azure) {
        body.setColorAt(0.0, QColor(150, 200, 244));
        body.setColorAt(0.35, QColor(76, 140, 214));
        body.setColorAt(0.75, QColor(32, 80, 160));
        body.setColorAt(1.0, QColor(20, 48, 110));
    } else {
        body.setColorAt(0.0, QColor(248, 222, 148));
        body.setColorAt(0.35, QColor(226, 168, 66));
        body.setColorAt(0.75, QColor(168, 104, 30));
        body.setColorAt(1.0, QColor(110, 62, 18));
    }
    p.fillPath(shape, body);
    // The painter has to finish before the loop below writes to the same pixels through scanLine.
    p.end();
    // Slow ripples of light running along the fill.
    const QRect box = g.toAlignedRect();
    // The loop does not clip to the picture, so the groove, rounded out to whole pixels, must lie
    // inside the bar.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(bar.scanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!shape.contains(QPointF(x + 0.5, y + 0.5))) {
                continue;
            }
            // The ripples are laid out in layout pixels: the same light at every scale.
            const double lx = (x + 0.5) / scale - 0.5;
            // At scale 2, device pixels 0 and 1 give -0.25 and 0.25, either side of the 0 that
            // pixel 0 gives at scale 1.
            const double ly = (y + 0.5) / scale - 0.5;
            // One ripple is 2 * pi * 4.2, about 26 layout pixels long, and the share of ly slants
            // it.
            const double wave = 0.5 + 0.5 * std::sin((lx - ly * 0.8) / 4.2);
            const double n = fractalNoise(lx / 16.0, ly / 5.0, 3, fill == Fill::Azure ? 901 : 902);
            const double f = 0.92 + 0.10 * wave + 0.08 * n;
            const QRgb c = row[x];
            // The cap keeps the brightest parts below full white: a red of 248 at f = 1 is stored
            // as 246.
            const auto ch = [&](int v) { return std::clamp(int(std::lround(v * f)), 0, 246); };
            row[x] = qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
        }
    }
}

QImage paintDecoration(QSize layoutSize, const QRectF& layoutGroove, int scale) {
    const QRectF g = scaledRect(layoutGroove, scale);
    QImage deco(layoutSize * scale, QImage::Format_ARGB32_Premultiplied);
    deco.fill(Qt::transparent);
    // Gold rim around the groove.
    QPainterPathStroker stroker;
    stroker.setWidth(5);
    const QPainterPath ring =
        scaledPath(stroker.createStroke(grooveShape(layoutGroove.adjusted(-1, -1, 1, 1))), scale);
    const LocalField f = fieldAround(ring, 2 * scale, 4);
    MetalStyle gold;
    gold.seed = 911;
    gold.relief = 1.4;
    paintMetalBand(deco, f.field, f.origin, 0.0, 2.5 * scale, Profile::Rise, gold);
    // Glass: a gleam over the upper half of the groove and a shade at its bottom.
    QPainter p(&deco);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath inner = scaledPath(grooveShape(layoutGroove.adjusted(1, 1, -1, -1)), scale);
    p.setClipPath(inner);
    QLinearGradient glass(0, g.top(), 0, g.bottom());
    glass.setColorAt(0.0, QColor(240, 244, 250, 70));
    glass.setColorAt(0.42, QColor(240, 244, 250, 18));
    glass.setColorAt(0.5, QColor(240, 244, 250, 0));
    // Both this stop and the one at 0.5 have zero alpha, which leaves the fill between them
    // untinted.
    glass.setColorAt(0.85, QColor(0, 0, 0, 0));
    glass.setColorAt(1.0, QColor(0, 0, 0, 70));
    p.fillRect(g, glass);
    // Fine notches every tenth of the way.
    p.setClipping(false);
    for (int i = 1; i < 10; ++i) {
        const QRectF& lg = layoutGroove;
        // The half pixel centres the pen on a pixel column: x = 10.5 covers 10 to 11 at scale 1,
        // and 20 to 22 at scale 2.
        const double x = std::round(lg.left() + lg.width() * i / 10.0) + 0.5;
        p.setPen(QPen(QColor(0, 0, 0, 60), scale));
        p.drawLine(QPointF(x, lg.bottom() - 2.5) * scale, QPointF(x, lg.bottom() - 0.5) * scale);
    }
    return deco;
}

QImage paintPeak(QSize layoutSize, int headX, Fill fill, int scale) {
    QImage peak(layoutSize * scale, QImage::Format_ARGB32_Premultiplied);
    peak.fill(Qt::transparent);
    const QColor core = fill == Fill::Azure ? QColor(226, 240, 250) : QColor(250, 240, 206);
    const QColor glow = fill == Fill::Azure ? QColor(120, 190, 250) : QColor(250, 190, 90);
    const double cy = layoutSize.height() / 2.0;
    for (int y = 0; y < peak.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(peak.scanLine(y));
        for (int x = 0; x < peak.width(); ++x) {
            // Measured in layout pixels from the pixel's centre.
            const double dx = (x + 0.5) / scale - headX;
            const double dy = (y + 0.5) / scale - cy;
            // Trail behind the head: narrow, fading towards the left.
            double trail = 0.0;
            if (dx < 0) {
                // dx is negative only for pixels left of the head, so headX is above zero whenever
                // this divides. With headX = 20 and dx = -10, along is 0.5 and the trail's
                // strength on the axis is 0.75 * 0.25, about 0.19.
                const double along = std::clamp(1.0 + dx / headX, 0.0, 1.0);
                trail = 0.75 * along * along * std::exp(-(dy * dy) / (2.0 * 2.6 * 2.6));
            }
            const double r2 = dx * dx + dy * dy * 1.6;
            const double halo = 0.85 * std::exp(-r2 / (2.0 * 4.5 * 4.5));
            const double heart = std::exp(-r2 / (2.0 * 1.5 * 1.5));
            // Taking the larger of trail and halo avoids a bright seam where they overlap. At the
            // very head the sum is 0.85 + 0.2 = 1.05, hence the clamp.
            const double a = std::clamp(std::max(trail, halo) + heart * 0.2, 0.0, 1.0);
            if (a < 0.004) {
                continue;
            }
            // Colour runs from the glow to the white-hot core.
            const double hot = std::clamp(heart + 0.4 * trail, 0.0, 1.0);
            const int r = int(glow.red() + (core.red() - glow.red()) * hot);
            const int gr = int(glow.green() + (core.green() - glow.green()) * hot);
            const int b = int(glow.blue() + (core.blue() - glow.blue()) * hot);
            // The format is premultiplied, so no channel may exceed alpha. Colours are at most 250
            // and are truncated while alpha is rounded from 255, which keeps that order.
            row[x] = qRgba(int(r * a), int(gr * a), int(b * a), int(std::lround(a * 255)));
        }
    }
    return peak;
}

}  // namespace

ProgressLayers paintProgressLayers(const QImage& window, const QRect& place, const QRect& groove,
                                   Fill fill, QSize peakSize, int peakOffsetX, int scale) {
    ProgressLayers layers;
    const QImage crop = window.copy(QRect(place.topLeft() * scale, place.size() * scale))
                            .convertToFormat(QImage::Format_RGB32);
    layers.background = crop;
    // The conversion gives the bar pixels of its own, so painting the fill leaves the background
    // layer with its empty groove.
    layers.bar = crop.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // From here the groove is relative to the bar's top left corner, still in layout pixels.
    const QRectF g(groove.translated(-place.topLeft()));
    paintFill(layers.bar, g, fill, scale);
    layers.bar = layers.bar.convertToFormat(QImage::Format_RGB32);
    layers.decoration = paintDecoration(place.size(), g, scale);
    // The bar centres the peak `peakOffsetX` from the fill's edge (on a pixel grid that is
    // 2 * (width / 2) wide), so the head sits at width / 2 - peakOffsetX.
    layers.peak = paintPeak(peakSize, peakSize.width() / 2 - peakOffsetX, fill, scale);
    return layers;
}

}  // namespace quarnel::skin
