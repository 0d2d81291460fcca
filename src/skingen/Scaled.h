#pragma once
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

namespace quarnel::skin {

// `path`, given in pixels of the layout, on a grid of `scale` device pixels a layout pixel. At 1
// the path is returned as it is, so a 1x picture is drawn exactly as before.
inline QPainterPath scaledPath(const QPainterPath& path, int scale) {
    if (scale == 1) {
        return path;
    }
    return QTransform::fromScale(scale, scale).map(path);
}

inline QRectF scaledRect(const QRectF& r, int scale) {
    return {r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale};
}

}  // namespace quarnel::skin
