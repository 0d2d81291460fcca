#include "skingen/Inscription.h"

#include <QFontMetricsF>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "skingen/DistanceField.h"

namespace quarnel::skin {

namespace {

// Darkens the picture around the letters, offset down and to the right; `scale` device pixels a
// pixel of the layout.
void paintShadow(QImage& target, const QPainterPath& outline, double strength, int scale) {
    if (strength <= 0) {
        return;
    }
    const LocalField shadow =
        fieldAround(outline.translated(1.0 * scale, 1.5 * scale), 6 * scale, 2);
    for (int y = 0; y < shadow.field.height(); ++y) {
        const int ty = y + shadow.origin.y();
        if (ty < 0 || ty >= target.height()) {
            continue;
        }
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(ty));
        for (int x = 0; x < shadow.field.width(); ++x) {
            const int tx = x + shadow.origin.x();
            if (tx < 0 || tx >= target.width()) {
                continue;
            }
            const double d = shadow.field.at(x, y);
            const double a = strength * std::clamp((d + 3.0 * scale) / (3.5 * scale), 0.0, 1.0);
            if (a <= 0) {
                continue;
            }
            const QRgb p = row[tx];
            const double f = 1.0 - a;
            row[tx] = qRgba(static_cast<int>(qRed(p) * f), static_cast<int>(qGreen(p) * f),
                            static_cast<int>(qBlue(p) * f), qAlpha(p));
        }
    }
}

}  // namespace

namespace {

// Outlines and advances are taken from the face at this one size and scaled: the font engine
// of a size that also draws text on a painter can hand out slightly different outlines once it
// has rendered glyphs, which would make the pictures depend on what was drawn before.
constexpr int kOutlinePixels = 512;

// Returns the font at the common size and sets `scale` to the factor back to the wanted one. The
// font must have its size set in pixels, since QFont::pixelSize gives -1 for one set in points.
// Letter spacing is read as pixels and enlarged to match: 2 pixels at size 32 become 32 at size
// 512, with scale 0.0625.
QFont outlineFont(const QFont& font, double& scale) {
    scale = font.pixelSize() / static_cast<double>(kOutlinePixels);
    QFont big = font;
    big.setPixelSize(kOutlinePixels);
    if (font.letterSpacing() != 0.0) {
        big.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() / scale);
    }
    return big;
}

}  // namespace

double textAdvance(const QString& text, const QFont& font) {
    double scale = 1.0;
    const QFont big = outlineFont(font, scale);
    // Qt adds the spacing after the last letter too, so one is taken off to give the visible
    // width.
    return (QFontMetricsF(big).horizontalAdvance(text) - big.letterSpacing()) * scale;
}

QPainterPath textOutline(const QString& text, const QFont& font, QPointF center) {
    double scale = 1.0;
    const QFont big = outlineFont(font, scale);
    QPainterPath path;
    path.addText(0, 0, big, text);
    const QFontMetricsF metrics(big);
    const double width = (metrics.horizontalAdvance(text) - big.letterSpacing()) * scale;
    const double capHeight = metrics.capHeight() * scale;
    // QTransform applies the last call first: the path is scaled about its baseline origin and
    // then moved. The baseline goes half a cap height below the centre because y grows downwards.
    QTransform place;
    place.translate(center.x() - width / 2.0, center.y() + capHeight / 2.0);
    place.scale(scale, scale);
    return place.map(path);
}

void paintGildedInscription(QImage& target, const QPainterPath& outline, double depth,
                            const MetalStyle& metal, double shadow, int scale) {
    paintShadow(target, outline, shadow, scale);
    const LocalField f = fieldAround(outline, 2 * scale, 4);
    paintMetalBand(target, f.field, f.origin, 0.0, depth, Profile::Fall, metal);
    MetalStyle flat = metal;
    flat.relief = 0.0;
    paintMetalBand(target, f.field, f.origin, depth, 1000.0, Profile::Fall, flat);
}

void paintRaisedLettering(QImage& target, const QPainterPath& outline, double depth,
                          const MetalStyle& metal, double shadow, int scale) {
    paintShadow(target, outline, shadow, scale);
    const LocalField f = fieldAround(outline, 2 * scale, 4);
    paintMetalBand(target, f.field, f.origin, 0.0, depth, Profile::Rise, metal);
    MetalStyle flat = metal;
    flat.relief = 0.0;
    paintMetalBand(target, f.field, f.origin, depth, 1000.0, Profile::Rise, flat);
}

}  // namespace quarnel::skin
