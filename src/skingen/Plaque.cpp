/*
 * Paints button faces with a bevelled metal rim and a word, one picture for each look. Both entry
 * points follow the same path: fill the face, mottle it, relight it as a sunken panel, lay the rim
 * over its edge, add the lettering, and finally cut the rectangle to the chamfered outline. One
 * distance field, made for the full image in device pixels, drives the relief, the rim and the
 * cut, so their borders agree. Painters and text measurements use layout pixels instead, which is
 * why distances are multiplied by `scale` and painters are scaled.
 */
#include "skingen/Plaque.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTransform>
#include <algorithm>

#include "skingen/ButtonShapes.h"
#include "skingen/DistanceField.h"
#include "skingen/Inscription.h"
#include "skingen/Metal.h"
#include "skingen/Noise.h"
#include "skingen/SkinFont.h"

namespace quarnel::skin {

namespace {

struct FaceColours {
    QColor top;
    QColor bottom;
};

// The pressed face turns the gradient round, dark above and lighter below, so that it reads as
// hollow where the others read as raised. The empty result at the end is reached only by a value
// outside the enum and holds invalid colours.
FaceColours slateFace(Look look) {
    switch (look) {
        case Look::Normal:
            return {QColor(50, 62, 90), QColor(22, 28, 44)};
        case Look::Hover:
            return {QColor(78, 100, 146), QColor(34, 46, 76)};
        case Look::Pressed:
            return {QColor(16, 20, 32), QColor(34, 42, 62)};
        case Look::Disabled:
            return {QColor(44, 46, 52), QColor(26, 27, 31)};
    }
    return {};
}

// Overrides only what differs between looks; relief stays at the MetalStyle default, as does the
// shine of the normal look. Callers pass different seeds for the separate pieces of metal and may
// adjust the result.
MetalStyle rimMetal(Look look, std::uint32_t seed) {
    MetalStyle m;
    m.seed = seed;
    m.grain = 0.05;
    switch (look) {
        case Look::Normal:
            m.base = QColor(190, 150, 78);
            break;
        case Look::Hover:
            m.base = QColor(226, 186, 104);
            m.shine = 0.8;
            break;
        case Look::Pressed:
            m.base = QColor(150, 114, 56);
            m.shine = 0.3;
            break;
        case Look::Disabled:
            m.base = QColor(112, 108, 100);
            m.shine = 0.15;
            break;
    }
    return m;
}

QColor textColour(Look look) {
    switch (look) {
        case Look::Normal:
            return {226, 198, 130};
        case Look::Hover:
            return {250, 232, 178};
        case Look::Pressed:
            return {196, 166, 104};
        case Look::Disabled:
            return {112, 114, 120};
    }
    return {};
}

// Largest font up to `pixels` in which `word` fits into `width`.
QFont fittingFont(const QString& word, int pixels, double spacing, double width, int weight) {
    // The advance includes the spacing after the last letter, which is taken off before comparing.
    // Sizes are tried downwards, so the first that fits is the largest.
    for (int px = pixels; px > 6; --px) {
        const QFont font = skinFont(px, weight, spacing);
        if (QFontMetricsF(font).horizontalAdvance(word) - spacing <= width) {
            return font;
        }
    }
    // The floor is returned even if the word is still too wide, so a very long word can run past
    // the given width.
    return skinFont(6, weight, spacing);
}

// Faint mottling so the face reads as enamel rather than flat colour; `scale` device pixels a
// pixel of the layout keep its grain the same size.
void mottle(QImage& image, double amount, std::uint32_t seed, int scale = 1) {
    const double cell = 5.0 * scale;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double f = 1.0 + amount * fractalNoise(x / cell, y / cell, 2, seed);
            const QRgb p = row[x];
            // Colours are premultiplied, so a channel must not exceed the alpha. The cap of 250
            // also keeps the pixel from turning pure white: 245 times 1.06 gives 259 and is stored
            // as 250, or as 120 where the alpha is 120.
            const auto ch = [&](int v) { return std::min(qAlpha(p), std::min(250, int(v * f))); };
            row[x] = qRgba(ch(qRed(p)), ch(qGreen(p)), ch(qBlue(p)), qAlpha(p));
        }
    }
}

// Warm light along the inside of the rim: pixels whose distance from the edge lies between
// `from` and `from + reach` are mixed towards `colour`, most strongly at `from`.
void paintInnerGlow(QImage& image, const DistanceField& field, double from, double reach,
                    const QColor& colour, double strength) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double d = field.at(x, y);
            // With a positive `from` this also skips pixels outside the shape, whose distance is
            // negative. The field must cover the whole image, as it is read at the image's own
            // coordinates.
            if (d < from) {
                continue;
            }
            const double t = std::clamp(1.0 - (d - from) / reach, 0.0, 1.0);
            // Squaring makes the glow hug the rim: halfway through `reach` only a quarter of the
            // strength is left.
            const double a = strength * t * t;
            const QRgb p = row[x];
            const auto mix = [&](int under, int over) {
                return std::min(qAlpha(p), std::min(250, int(under + (over - under) * a)));
            };
            row[x] = qRgba(mix(qRed(p), colour.red()), mix(qGreen(p), colour.green()),
                           mix(qBlue(p), colour.blue()), qAlpha(p));
        }
    }
}

}  // namespace

QImage paintPlaque(const PlaqueStyle& style, const QString& word, Look look, int scale) {
    const QSize size = style.size;
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The field counts in device pixels: every distance below is scaled to them.
    const QPainterPath outline = chamferedOutline(image.size(), style.chamfer * scale);
    const DistanceField field(outline, image.width(), image.height(), 4);
    const FaceColours face = slateFace(look);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        QLinearGradient g(0, 0, 0, size.height());
        g.setColorAt(0, face.top);
        g.setColorAt(1, face.bottom);
        p.fillRect(image.rect(), g);
        if (look == Look::Hover) {
            QRadialGradient glow(QPointF(size.width() / 2.0, size.height() * 0.55),
                                 size.width() * 0.55);
            glow.setColorAt(0, QColor(240, 190, 100, 70));
            glow.setColorAt(1, QColor(240, 190, 100, 0));
            p.fillRect(image.rect(), glow);
        }
    }
    // The width goes into the seed, so plaques of different widths do not share the same pattern.
    mottle(image, 0.06, 700 + static_cast<std::uint32_t>(size.width()), scale);
    // The face sits a little below the rim; pressed, it sinks further.
    const double sinkDepth = look == Look::Pressed ? 5.0 : 2.5;
    // Relights colours already in the image, so it has to come after the fill and the mottling.
    // With a rim of 3 at scale 2, the slope runs from 6 to 11 device pixels, or to 16 when
    // pressed.
    shadeRelief(image, field, {0, 0}, style.rim * scale, (style.rim + sinkDepth) * scale,
                Profile::Fall, 1.2, 1.0);
    paintMetalBand(image, field, {0, 0}, 0.0, style.rim * scale,
                   look == Look::Pressed ? Profile::Bead : Profile::Rise,
                   rimMetal(look, 710 + static_cast<std::uint32_t>(size.height())));

    // Keeps the word clear of the cut corners and the rim on both sides: a chamfer of 5 and a rim
    // of 3 leave 84 of 102 pixels.
    const double inset = style.chamfer + style.rim + 1.0;
    const QFont font = fittingFont(word, style.fontPixels, style.spacing,
                                   size.width() - 2.0 * inset, QFont::Medium);
    const QFontMetricsF metrics(font);
    const double shift = look == Look::Pressed ? 1.0 : 0.0;
    const double textWidth = metrics.horizontalAdvance(word) - style.spacing;
    // Centres the visible letters, without trailing spacing, on their capital height: a height of
    // 27 and capitals of 9 put the baseline at 18. A pressed label moves down by one pixel and
    // right by half.
    const QPointF baseline((size.width() - textWidth) / 2.0 + shift * 0.5,
                           (size.height() + metrics.capHeight()) / 2.0 + shift);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        p.setFont(font);
        // A dark copy one pixel lower goes first, so the word drawn over it keeps a shadow along
        // its lower edges.
        p.setPen(QColor(6, 8, 14, look == Look::Disabled ? 120 : 210));
        p.drawText(baseline + QPointF(0, 1), word);
        const QColor c = textColour(look);
        QLinearGradient g(0, baseline.y() - metrics.capHeight(), 0, baseline.y());
        g.setColorAt(0, c.lighter(112));
        g.setColorAt(1, c.darker(118));
        // Text takes its colour from the pen, so the gradient has to be passed as the pen's brush.
        p.setPen(QPen(QBrush(g), 1));
        p.drawText(baseline, word);
    }
    // The steps above fill the corners too; cutting last gives face, rim and text one common
    // antialiased edge.
    clipToShape(image, field);
    return image;
}

// `glow` matters only for the hover look, where it sets both the reach and the strength of the
// light inside the rim; other looks ignore it.
QImage paintStartPlaque(QSize size, const QString& word, Look look, double glow, int scale) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The field counts in device pixels: every distance below is scaled to them.
    const QPainterPath outline = chamferedOutline(image.size(), kStartChamfer * scale);
    const DistanceField field(outline, image.width(), image.height(), 4);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        QRadialGradient ember(centre + QPointF(0, 6), size.width() * 0.62);
        switch (look) {
            case Look::Normal:
                ember.setColorAt(0, QColor(176, 66, 22));
                ember.setColorAt(0.55, QColor(104, 28, 12));
                ember.setColorAt(1, QColor(44, 10, 6));
                break;
            case Look::Hover:
                ember.setColorAt(0, QColor(230, 118, 38));
                ember.setColorAt(0.5, QColor(156, 52, 16));
                ember.setColorAt(1, QColor(74, 18, 8));
                break;
            case Look::Pressed:
                ember.setColorAt(0, QColor(132, 48, 16));
                ember.setColorAt(0.55, QColor(76, 20, 9));
                ember.setColorAt(1, QColor(32, 8, 5));
                break;
            case Look::Disabled:
                ember.setColorAt(0, QColor(58, 62, 72));
                ember.setColorAt(0.6, QColor(36, 39, 46));
                ember.setColorAt(1, QColor(20, 21, 25));
                break;
        }
        p.fillRect(image.rect(), ember);
    }
    mottle(image, look == Look::Disabled ? 0.05 : 0.09, 731, scale);
    if (look == Look::Hover) {
        // Starts where the rim ends. A glow of 0.5 reaches 13 layout pixels at strength 0.375, and
        // 0 leaves the face unchanged.
        paintInnerGlow(image, field, 6.0 * scale, (10.0 + 6.0 * glow) * scale, QColor(255, 196, 96),
                       0.75 * glow);
    }
    const double rim = 6.0;
    const double sinkDepth = look == Look::Pressed ? 7.0 : 4.0;
    shadeRelief(image, field, {0, 0}, rim * scale, (rim + sinkDepth) * scale, Profile::Fall, 1.2,
                1.0);
    paintMetalBand(image, field, {0, 0}, 0.0, rim * scale,
                   look == Look::Pressed ? Profile::Bead : Profile::Rise, rimMetal(look, 732));
    // A fine inner line of gold following the rim.
    MetalStyle fine = rimMetal(look, 733);
    fine.relief = 1.0;
    // The line lies 10.5 to 12.3 pixels from the edge, just past the slope that ends at 10. When
    // pressed, the slope runs on to 13 and the line lies on it.
    paintMetalBand(image, field, {0, 0}, (rim + 4.5) * scale, (rim + 6.3) * scale, Profile::Bead,
                   fine);

    const double shift = look == Look::Pressed ? 1.5 : 0.0;
    // A plaque 146 pixels wide leaves 106 for the word.
    const double available = size.width() - 2.0 * (rim + 14.0);
    QFont font = skinFont(40, QFont::Bold, 3);
    // Stops at the first size that fits. If none does, the last one tried, 13, stays in use.
    for (int px = 40; px > 12; --px) {
        font = skinFont(px, QFont::Bold, 3);
        if (textAdvance(word, font) <= available) {
            break;
        }
    }
    // The outline is laid out in layout pixels and enlarged afterwards, so the choice of font size
    // does not depend on `scale`.
    const QPainterPath letters =
        QTransform::fromScale(scale, scale)
            .map(textOutline(word, font, centre + QPointF(shift * 0.5, 1.0 + shift)));
    MetalStyle gold = rimMetal(look, 734);
    gold.relief = 1.5;
    switch (look) {
        case Look::Normal:
            gold.base = QColor(250, 204, 104);
            break;
        case Look::Hover:
            gold.base = QColor(255, 226, 130);
            gold.shine = 0.9;
            break;
        case Look::Pressed:
            gold.base = QColor(210, 172, 100);
            break;
        // Keeps the grey and the weak shine from rimMetal, so a disabled word shows no gold.
        case Look::Disabled:
            break;
    }
    const double shadow = look == Look::Disabled ? 0.35 : 0.85;
    paintRaisedLettering(image, letters, 1.6 * scale, gold, shadow, scale);
    // Has to follow the lettering, whose shadow and metal are also painted into the image.
    clipToShape(image, field);
    return image;
}

}  // namespace quarnel::skin
