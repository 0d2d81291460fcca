/*
 * Draws the small window and language buttons in four looks at a chosen scale. The close and
 * minimise buttons start from a shared plate with a gradient and a rim, then get their glyph; a
 * flag button paints and shades its cloth first and gets the rim afterwards. Drawing the rim also
 * fills a distance field of the outline, which each button hands to the final clipping step, so
 * the rim has to come before the clip. Glyphs and flags use layout coordinates and leave the
 * enlargement to the painter.
 */
#include "skingen/TinyButtons.h"

#include <QPainter>

#include "skingen/ButtonShapes.h"
#include "skingen/DistanceField.h"
#include "skingen/Metal.h"

namespace quarnel::skin {

namespace {

// Sizes are in layout pixels, and the glyph coordinates further down are fixed to them: at scale 2
// this button is 26 x 22 device pixels. A new size needs new glyph coordinates.
constexpr QSize kWindowButton{13, 11};
constexpr QSize kFlagButton{19, 12};

QColor glyphColour(Look look) {
    switch (look) {
        case Look::Normal:
            return {236, 210, 144};
        case Look::Hover:
            return {250, 234, 186};
        case Look::Pressed:
            return {190, 158, 96};
        case Look::Disabled:
            return {110, 112, 118};
    }
    // Reached only by a value outside the four looks; it yields an invalid colour.
    return {};
}

MetalStyle rim(Look look) {
    MetalStyle m;
    m.seed = 801;
    m.grain = 0.0;
    m.relief = 1.0;
    // Normal and Pressed share the last colour, so a pressed button differs by its face and glyph,
    // not by its rim.
    m.base = look == Look::Hover      ? QColor(226, 186, 104)
             : look == Look::Disabled ? QColor(110, 106, 98)
                                      : QColor(180, 140, 72);
    return m;
}

// The gold rim along the chamfered outline of a picture of `size` device pixels drawn at
// `scale`; `field` receives the outline's distance field (in device pixels).
void paintRim(QImage& image, int scale, Look look, DistanceField& field) {
    // The image is already in device pixels, so its size is used as it is, while the chamfer and
    // the band width are layout measures and get multiplied by `scale`.
    const QSize size = image.size();
    field =
        DistanceField(chamferedOutline(size, kTinyChamfer * scale), size.width(), size.height(), 6);
    paintMetalBand(image, field, {0, 0}, 0.0, 1.4 * scale, Profile::Bead, rim(look));
}

// A dark plate in a one-pixel gold rim; `face` colours its middle.
QImage plate(QSize size, int scale, const QColor& top, const QColor& bottom, Look look,
             DistanceField& field) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before paintRim works on the same image.
        QPainter p(&image);
        // This painter is not scaled, so the gradient spans the height in device pixels.
        QLinearGradient g(0, 0, 0, image.height());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(image.rect(), g);
    }
    paintRim(image, scale, look, field);
    return image;
}

// `danger` matters for Hover and Pressed alone. The pressed faces turn the gradient round, darker
// at the top than at the bottom, so that the plate looks sunk: (16, 20, 30) down to (36, 46, 68).
std::pair<QColor, QColor> windowButtonFace(Look look, bool danger) {
    switch (look) {
        case Look::Normal:
            return {QColor(40, 48, 68), QColor(18, 22, 34)};
        case Look::Hover:
            return danger ? std::pair{QColor(176, 52, 36), QColor(96, 22, 16)}
                          : std::pair{QColor(74, 96, 140), QColor(34, 46, 74)};
        case Look::Pressed:
            return danger ? std::pair{QColor(70, 16, 12), QColor(120, 32, 22)}
                          : std::pair{QColor(16, 20, 30), QColor(36, 46, 68)};
        case Look::Disabled:
            return {QColor(42, 44, 48), QColor(26, 27, 30)};
    }
    return {};
}

}  // namespace

QImage paintCloseButton(Look look, int scale) {
    const auto [top, bottom] = windowButtonFace(look, true);
    // A placeholder that plate() replaces through its reference parameter with the field of the
    // real outline.
    DistanceField field(QPainterPath(), 1, 1, 1);
    QImage image = plate(kWindowButton, scale, top, bottom, look, field);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // A pressed glyph drops by half a layout pixel, which is one whole device pixel at scale
        // 2.
        const double dy = look == Look::Pressed ? 0.5 : 0.0;
        p.setPen(QPen(glyphColour(look), 1.7, Qt::SolidLine, Qt::RoundCap));
        // Both strokes cross at (6.5, 5.5), the middle of the 13 x 11 button: 4.3 and 8.7 lie 2.2
        // to either side of 6.5, as 3.3 and 7.7 do of 5.5.
        p.drawLine(QPointF(4.3, 3.3 + dy), QPointF(8.7, 7.7 + dy));
        p.drawLine(QPointF(8.7, 3.3 + dy), QPointF(4.3, 7.7 + dy));
    }
    clipToShape(image, field);
    return image;
}

QImage paintMinimizeButton(Look look, int scale) {
    const auto [top, bottom] = windowButtonFace(look, false);
    DistanceField field(QPainterPath(), 1, 1, 1);
    QImage image = plate(kWindowButton, scale, top, bottom, look, field);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        const double dy = look == Look::Pressed ? 0.5 : 0.0;
        p.setPen(QPen(glyphColour(look), 1.8, Qt::SolidLine, Qt::FlatCap));
        // With flat caps the bar is exactly 5 wide, centred on 6.5, and its 1.8 pen covers y from
        // 6.1 to 7.9.
        p.drawLine(QPointF(4.0, 7.0 + dy), QPointF(9.0, 7.0 + dy));
    }
    clipToShape(image, field);
    return image;
}

QImage paintFlagButton(Flag flag, Look look, int scale) {
    QImage image(kFlagButton * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The cloth is 17 x 10 and leaves one layout pixel free on each side for the rim.
    const QRectF cloth(1, 1, kFlagButton.width() - 2, kFlagButton.height() - 2);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        if (flag == Flag::Spanish) {
            p.fillRect(cloth, QColor(170, 21, 27));
            // The yellow band takes the middle half: with a cloth 10 high from y = 1, it runs from
            // 3.5 to 8.5.
            p.fillRect(QRectF(cloth.left(), cloth.top() + cloth.height() / 4, cloth.width(),
                              cloth.height() / 2),
                       QColor(241, 191, 0));
        } else {
            // Union flag, simplified for a tiny size.
            p.fillRect(cloth, QColor(1, 33, 105));
            // The thick diagonals end in the cloth's corners and would spill into the margin
            // without this clip.
            p.setClipRect(cloth);
            p.setPen(QPen(QColor(236, 236, 236), 2.2));
            p.drawLine(cloth.topLeft(), cloth.bottomRight());
            p.drawLine(cloth.topRight(), cloth.bottomLeft());
            p.setPen(QPen(QColor(200, 16, 46), 0.9));
            p.drawLine(cloth.topLeft(), cloth.bottomRight());
            p.drawLine(cloth.topRight(), cloth.bottomLeft());
            // The upright cross goes over the diagonals, white before red: 4 wide under 2 wide
            // leaves a white edge of 1 on each side.
            p.fillRect(QRectF(cloth.center().x() - 2, cloth.top(), 4, cloth.height()),
                       QColor(236, 236, 236));
            p.fillRect(QRectF(cloth.left(), cloth.center().y() - 2, cloth.width(), 4),
                       QColor(236, 236, 236));
            p.fillRect(QRectF(cloth.center().x() - 1, cloth.top(), 2, cloth.height()),
                       QColor(200, 16, 46));
            p.fillRect(QRectF(cloth.left(), cloth.center().y() - 1, cloth.width(), 2),
                       QColor(200, 16, 46));
            p.setClipping(false);
        }
        // Light and shade: brighter under the pointer, darker pressed, grey when disabled.
        switch (look) {
            case Look::Normal:
                // Even the normal look is veiled, with black at 40 of 255, which leaves room for
                // the hover look to appear brighter.
                p.fillRect(cloth, QColor(0, 0, 0, 40));
                break;
            case Look::Hover:
                p.fillRect(cloth, QColor(255, 236, 190, 46));
                break;
            case Look::Pressed:
                p.fillRect(cloth, QColor(0, 0, 0, 110));
                break;
            case Look::Disabled:
                break;
        }
    }
    // Done after the painter above has ended, because `image` is replaced here. Grayscale8 has no
    // alpha, so the clear margin comes back opaque as well.
    if (look == Look::Disabled) {
        image = image.convertToFormat(QImage::Format_Grayscale8)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        p.scale(scale, scale);
        p.fillRect(cloth, QColor(20, 22, 28, 130));
    }
    DistanceField field(QPainterPath(), 1, 1, 1);
    // The rim follows the shading and the grey conversion, so it keeps the colour that rim() gives
    // for the look.
    paintRim(image, scale, look, field);
    clipToShape(image, field);
    return image;
}

}  // namespace quarnel::skin
