/*
 * Builds a moonlit landscape from back to front on an opaque layer, then copies it into the target
 * through the outline of the area. Painter steps work in layout pixels, with the transform set by
 * toLayout, while the moon's disc and the mist are computed for each device pixel. The two kinds
 * of step alternate on one layer, so the painter is ended before pixels are written and begun
 * again afterwards. Seeds are fixed, which keeps the picture the same from run to run.
 */
#include "skingen/NightScene.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "skingen/Noise.h"
#include "skingen/Rng.h"
#include "skingen/Scaled.h"

namespace quarnel::skin {

namespace {

// An absolute place in the layout, like the coordinates of the keep: neither follows the area if
// that is moved or resized.
constexpr QPointF kMoon{622, 168};
constexpr double kMoonRadius = 27;

// Lets the painter draw in pixels of the layout on a grid of `scale` device pixels to one.
void toLayout(QPainter& p, int scale) {
    if (scale != 1) {
        p.scale(scale, scale);
    }
}

void paintSky(QPainter& p, const QRectF& r) {
    QLinearGradient sky(0, r.top(), 0, r.bottom());
    sky.setColorAt(0.0, QColor(7, 10, 24));
    sky.setColorAt(0.45, QColor(16, 24, 50));
    sky.setColorAt(0.75, QColor(34, 46, 80));
    sky.setColorAt(1.0, QColor(40, 52, 84));
    p.fillRect(r, sky);
    // Moonlight haze.
    QRadialGradient haze(kMoon, 260);
    haze.setColorAt(0.0, QColor(120, 140, 190, 70));
    haze.setColorAt(0.4, QColor(70, 90, 140, 28));
    haze.setColorAt(1.0, QColor(40, 60, 110, 0));
    p.fillRect(r, haze);
}

void paintStars(QPainter& p, const QRectF& r) {
    // The stars share one sequence of random numbers, so adding, removing or reordering a draw in
    // the loop changes the stars that follow.
    Rng rng(0x5747A125);
    for (int i = 0; i < 300; ++i) {
        const double x = rng.range(r.left(), r.right());
        // The power crowds stars towards the top: a draw of 0.25 becomes 0.125, which lands at
        // about 8% of the height. The lowest stars reach 62%.
        const double y = r.top() + std::pow(rng.uniform(), 1.5) * r.height() * 0.62;
        // Skews the brightness so that faint stars prevail: a draw of 0.5 gives about 0.22, hence
        // a radius near 0.65 and an alpha near 107 before fading.
        const double b = std::pow(rng.uniform(), 2.2);
        const double size = 0.45 + 0.9 * b;
        const double fade = 1.0 - std::clamp((y - r.top()) / (r.height() * 0.65), 0.0, 1.0) * 0.6;
        const int alpha = static_cast<int>((70 + 170 * b) * fade);
        const int tint = static_cast<int>(rng.range(0, 30));
        const QColor c(220 - tint / 2, 226 - tint / 3, 240, alpha);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(x, y), size, size);
        // Only draws above about 0.86 pass this limit, so roughly one star in seven gets a halo
        // and a cross of rays.
        if (b > 0.72) {
            QRadialGradient glow(QPointF(x, y), 5 * size);
            glow.setColorAt(0, QColor(200, 215, 245, alpha / 3));
            glow.setColorAt(1, QColor(200, 215, 245, 0));
            p.setBrush(glow);
            p.drawEllipse(QPointF(x, y), 5 * size, 5 * size);
            p.setPen(QPen(QColor(210, 222, 245, alpha / 3), 0.6));
            p.drawLine(QPointF(x - 4 * size, y), QPointF(x + 4 * size, y));
            p.drawLine(QPointF(x, y - 4 * size), QPointF(x, y + 4 * size));
        }
    }
}

// Takes the caller's active painter, ends it to write pixels, and hands it back begun again on the
// same image. Beginning resets the painter's state: the layout transform is restored here, but the
// caller has to set antialiasing again.
void paintMoon(QImage& target, QPainter& p, int scale) {
    const double s = scale;
    QRadialGradient glow(kMoon, kMoonRadius * 3.2);
    glow.setColorAt(0.0, QColor(220, 225, 240, 120));
    glow.setColorAt(0.33, QColor(170, 185, 220, 60));
    glow.setColorAt(1.0, QColor(120, 140, 190, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(kMoon, kMoonRadius * 3.2, kMoonRadius * 3.2);
    p.end();
    // The disc, with maria from noise and a soft limb.
    const QRect box = scaledRect(QRectF(kMoon.x() - kMoonRadius - 2, kMoon.y() - kMoonRadius - 2,
                                        2 * kMoonRadius + 4, 2 * kMoonRadius + 4),
                                 scale)
                          .toAlignedRect();
    // The rows are indexed without clipping, so the moon's box, 593 to 651 across and 139 to 197
    // down in layout pixels, has to lie within the target.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) {
            const double dx = (x + 0.5) / s - kMoon.x();
            const double dy = (y + 0.5) / s - kMoon.y();
            const double dist = std::hypot(dx, dy);
            // Multiplying by the scale keeps the soft edge one device pixel wide at any scale; a
            // pixel centre exactly on the radius is half covered.
            const double cover = std::clamp((kMoonRadius - dist) * s + 0.5, 0.0, 1.0);
            if (cover <= 0) {
                continue;
            }
            // Height of a unit sphere at this point: 1 in the middle and 0 at the edge, which
            // takes the light from 1.0 down to 0.8.
            const double limb =
                std::sqrt(std::max(0.0, 1.0 - (dist / kMoonRadius) * (dist / kMoonRadius)));
            const double maria = fractalNoise(x / (11.0 * s), y / (11.0 * s), 3, 77);
            double light = 0.80 + 0.2 * limb - (maria > 0.1 ? (maria - 0.1) * 0.55 : 0.0);
            light *= 1.0 - 0.18 * std::clamp((dx + dy) / (2 * kMoonRadius), 0.0, 1.0);
            const QRgb under = row[x];
            const auto mix = [&](double c, int u) {
                return std::clamp(
                    static_cast<int>(std::lround(c * light * cover + u * (1 - cover))), 0, 246);
            };
            row[x] = qRgb(mix(232, qRed(under)), mix(230, qGreen(under)), mix(214, qBlue(under)));
        }
    }
    p.begin(&target);
    toLayout(p, scale);
}

// Returns a y coordinate, so a higher crest is a smaller number. `base` is the level where the
// noise is zero, and the second term, being absolute, can only raise the crest. `scale` here is
// the width of the hills in layout pixels, not the device scale.
double ridgeHeight(double x, double base, double amplitude, double scale, std::uint32_t seed) {
    const double n = fractalNoise1D(x / scale, 5, seed);
    return base - amplitude * (n + 0.35 * std::abs(fractalNoise1D(x / (scale * 0.3), 3, seed + 5)));
}

QPainterPath ridgePath(const QRectF& r, double base, double amplitude, double scale,
                       std::uint32_t seed) {
    QPainterPath path;
    path.moveTo(r.left() - 2, r.bottom() + 2);
    // Sampling starts and ends two pixels beyond the area, so the closing sides of the shape stay
    // out of sight.
    for (double x = r.left() - 2; x <= r.right() + 2; x += 2) {
        path.lineTo(x, ridgeHeight(x, base, amplitude, scale, seed));
    }
    path.lineTo(r.right() + 2, r.bottom() + 2);
    path.closeSubpath();
    return path;
}

void paintRidge(QPainter& p, const QRectF& r, double base, double amplitude, double scale,
                std::uint32_t seed, const QColor& top, const QColor& bottom, int rimAlpha) {
    const QPainterPath ridge = ridgePath(r, base, amplitude, scale, seed);
    QLinearGradient fill(0, base - amplitude, 0, r.bottom());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.fillPath(ridge, fill);
    if (rimAlpha > 0) {
        // Moonlit crest line.
        QPainterPath crest;
        for (double x = r.left() - 2; x <= r.right() + 2; x += 2) {
            // Uses the same heights as the filled ridge, moved 0.6 down so that the line sits on
            // the rock rather than in the sky.
            const QPointF pt(x, ridgeHeight(x, base, amplitude, scale, seed) + 0.6);
            if (x == r.left() - 2) {
                crest.moveTo(pt);
            } else {
                crest.lineTo(pt);
            }
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(150, 170, 215, rimAlpha), 1.0));
        p.drawPath(crest);
    }
}

// A keep with towers on the near crag, with a few lit windows.
void paintKeep(QPainter& p) {
    const QColor wall(10, 13, 22);
    QPainterPath keep;
    // Crag.
    keep.moveTo(92, 420);
    keep.lineTo(112, 372);
    keep.lineTo(126, 360);
    keep.lineTo(150, 352);
    keep.lineTo(232, 350);
    keep.lineTo(250, 362);
    keep.lineTo(268, 384);
    keep.lineTo(290, 420);
    keep.closeSubpath();
    // Adds a wall from `top` down to y 360, where it sinks into the crag, and a roof overhanging
    // it by 3 on both sides. For example (176, 236, 22, 40) gives eaves from x 173 to 201 and a
    // tip at (187, 196).
    const auto tower = [&](double x, double top, double w, double roof) {
        keep.addRect(QRectF(x, top, w, 360 - top));
        QPainterPath cone;
        cone.moveTo(x - 3, top + 0.5);
        cone.lineTo(x + w / 2, top - roof);
        cone.lineTo(x + w + 3, top + 0.5);
        cone.closeSubpath();
        keep.addPath(cone);
    };
    keep.addRect(QRectF(150, 290, 70, 70));  // hall
    // Battlements of the hall.
    for (int i = 0; i < 7; ++i) {
        keep.addRect(QRectF(151 + i * 10, 284, 6, 7));
    }
    tower(136, 262, 18, 26);
    tower(176, 236, 22, 40);
    tower(214, 274, 15, 22);
    tower(244, 312, 11, 16);
    // Walls, roofs and crag overlap. With the default odd-even rule the overlaps would become
    // holes; the winding rule merges them into one silhouette.
    keep.setFillRule(Qt::WindingFill);
    p.setPen(Qt::NoPen);
    p.fillPath(keep.simplified(), wall);
    // Moonlight on the right-hand edges of the towers.
    p.setPen(QPen(QColor(80, 96, 140, 90), 1.0));
    p.drawLine(QPointF(197.5, 237), QPointF(197.5, 290));
    p.drawLine(QPointF(228.5, 275), QPointF(228.5, 290));
    p.drawLine(QPointF(154.5, 263), QPointF(154.5, 290));
    p.drawLine(QPointF(219.5, 291), QPointF(219.5, 352));
    // Lit windows.
    const QPointF windows[] = {{186, 252}, {186, 270}, {143, 278}, {220, 286},
                               {162, 308}, {174, 308}, {204, 322}, {248, 322}};
    for (const QPointF& w : windows) {
        QRadialGradient glow(w + QPointF(1, 2), 9);
        glow.setColorAt(0, QColor(255, 170, 70, 80));
        glow.setColorAt(1, QColor(255, 140, 40, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(w + QPointF(1, 2), 9, 9);
        p.setBrush(QColor(246, 196, 110));
        p.drawRect(QRectF(w.x(), w.y(), 2, 4));
    }
}

void paintMist(QImage& target, const QRectF& r, int scale) {
    const double s = scale;
    const QRect box = scaledRect(r, scale).toAlignedRect().intersected(target.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        // Rises from 0 at 110 layout pixels above the bottom to 1 at the bottom. Squared below, it
        // makes the mist gather low: halfway down, with n at 0.5, the blend is only about 0.06.
        const double band = std::clamp((y / s - (r.bottom() - 110.0)) / 110.0, 0.0, 1.0);
        if (band <= 0) {
            continue;
        }
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) {
            // Cells five times as wide as they are high draw the noise out into flat streaks.
            const double n = fractalNoise(x / (90.0 * s), y / (18.0 * s), 4, 991) * 0.5 + 0.5;
            const double a = std::clamp(band * band * (0.10 + 0.30 * n), 0.0, 0.42);
            const QRgb u = row[x];
            row[x] = qRgb(static_cast<int>(qRed(u) * (1 - a) + 96 * a),
                          static_cast<int>(qGreen(u) * (1 - a) + 112 * a),
                          static_cast<int>(qBlue(u) * (1 - a) + 150 * a));
        }
    }
}

void paintVignette(QPainter& p, const QRectF& r) {
    QRadialGradient v(r.center() + QPointF(0, -30), r.width() * 0.62);
    v.setColorAt(0.0, QColor(0, 0, 0, 0));
    v.setColorAt(0.7, QColor(0, 0, 0, 30));
    v.setColorAt(1.0, QColor(0, 0, 0, 150));
    p.fillRect(r, v);
    QLinearGradient bottom(0, r.bottom() - 40, 0, r.bottom());
    bottom.setColorAt(0, QColor(4, 6, 12, 0));
    bottom.setColorAt(1, QColor(4, 6, 12, 150));
    p.fillRect(r, bottom);
}

}  // namespace

void paintNightScene(QImage& target, const QPainterPath& area, int scale) {
    const QRectF r = area.boundingRect();
    // The shapes spill over the area, so they go on a layer of the target's size and are clipped
    // once at the end. The black fill makes it opaque, as the pixel loops that write full alpha
    // expect.
    QImage layer(target.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::black);
    QPainter p(&layer);
    toLayout(p, scale);
    p.setRenderHint(QPainter::Antialiasing);
    paintSky(p, r);
    paintStars(p, r);
    paintMoon(layer, p, scale);
    p.setRenderHint(QPainter::Antialiasing);
    paintRidge(p, r, r.bottom() - 118, 46, 170, 401, QColor(44, 56, 92), QColor(34, 44, 74), 44);
    paintRidge(p, r, r.bottom() - 78, 40, 120, 402, QColor(24, 32, 56), QColor(20, 26, 46), 34);
    p.end();
    paintMist(layer, r, scale);
    p.begin(&layer);
    toLayout(p, scale);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted after the mist, so the nearest ridge and the keep stand clear in front of it.
    paintRidge(p, r, r.bottom() - 32, 30, 95, 403, QColor(12, 16, 28), QColor(8, 10, 18), 26);
    paintKeep(p);
    paintVignette(p, r);
    p.end();

    QPainter out(&target);
    out.setRenderHint(QPainter::Antialiasing);
    // This painter has no layout transform because the layer is already in device pixels; the clip
    // path is therefore scaled separately.
    out.setClipPath(scaledPath(area, scale));
    out.drawImage(0, 0, layer);
}

}  // namespace quarnel::skin
