/*
 * Builds the names of layout resources and fetches their bytes from the process bundle, decoding
 * pictures as PNG.
 */
#include "ui/LayoutPictures.h"

#include <optional>

#include "resources/ProcessBundle.h"

namespace quarnel {

QString layoutPictureName(const QString& control, const QString& property) {
    return QStringLiteral("Layout/") + control + u'.' + property;
}

QImage layoutPicture(const QString& control, const QString& property) {
    const std::optional<QByteArray> png =
        processBundle()->loadName(layoutPictureName(control, property));
    if (!png) {
        return {};
    }
    // With the format fixed, bytes of another image type also give a null image.
    return QImage::fromData(*png, "PNG");
}

QByteArray launcherIconPng() {
    return processBundle()->loadName(QStringLiteral("Icon")).value_or(QByteArray());
}

}  // namespace quarnel
