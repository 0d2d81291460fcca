/*
 * Paints a square transparent icon with a blurred shadow and the emblem over it, all sized as
 * fractions of the side length.
 */
#include "skingen/Icon.h"

#include <QPainter>
#include <QRadialGradient>

#include "skingen/Emblem.h"

namespace quarnel::skin {

QImage paintIcon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    const double s = size;
    const QPointF centre(s / 2.0, s / 2.0 - s * 0.01);
    const double radius = s * 0.44;
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        // The fade starts at 0.85 * 1.12, about 0.95 of the emblem's radius, so the emblem hides
        // the even middle and only the soft rim shows.
        QRadialGradient shadow(centre + QPointF(0, s * 0.02), radius * 1.12);
        shadow.setColorAt(0.85, QColor(0, 0, 0, 110));
        shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(centre + QPointF(0, s * 0.02), radius * 1.12, radius * 1.12);
    }
    paintEmblem(icon, centre, radius);
    return icon;
}

}  // namespace quarnel::skin
