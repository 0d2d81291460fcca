/*
 * Loads layout pictures from the process's bundle by control and property name. The 1x picture is
 * read first, since it is both the fallback and the reference a 2x picture is checked against.
 */
#include "ui/LayoutPictures.h"

#include <QCryptographicHash>
#include <optional>

#include "resources/ProcessBundle.h"
#include "resources/ScaledPictures.h"

namespace quarnel {

QString layoutPictureName(const QString& control, const QString& property) {
    return QStringLiteral("Layout/") + control + u'.' + property;
}

QImage layoutPicture(const QString& control, const QString& property) {
    return layoutPicture(control, property, 1.0);
}

QImage pictureForScaledScreen(const QByteArray& png1x, const QImage& picture1x,
                              const std::optional<QByteArray>& png2x) {
    // Without a decoded 1x picture there is no size to compare with, so the null image goes back
    // as it is.
    if (!png2x || picture1x.isNull()) {
        return picture1x;
    }
    QImage picture2x = QImage::fromData(*png2x, "PNG");
    const QString drawnFrom =
        QString::fromLatin1(QCryptographicHash::hash(png1x, QCryptographicHash::Sha256).toHex());
    // The 2x PNG carries, as a text entry, the hex SHA-256 of the 1x file it was drawn from. The
    // hash covers the file's bytes, not its pixels, so even a re-encoded but identical 1x picture
    // retires the 2x one.
    if (picture2x.isNull() || picture2x.size() != picture1x.size() * scaled::kScale ||
        picture2x.text(QString::fromLatin1(scaled::kScaledFromKey)) != drawnFrom) {
        return picture1x;
    }
    picture2x.setDevicePixelRatio(scaled::kScale);
    return picture2x;
}

QImage layoutPicture(const QString& control, const QString& property, qreal deviceScale) {
    const std::optional<QByteArray> png =
        processBundle()->loadName(layoutPictureName(control, property));
    if (!png) {
        return {};
    }
    const QImage picture = QImage::fromData(*png, "PNG");
    if (deviceScale <= 1.0) {
        return picture;
    }
    return pictureForScaledScreen(*png, picture,
                                  processBundle()->loadName(QLatin1String(scaled::kLayoutPrefix2x) +
                                                            control + u'.' + property));
}

QByteArray launcherIconPng() {
    return processBundle()->loadName(QStringLiteral("Icon")).value_or(QByteArray());
}

}  // namespace quarnel
