#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace quarnel {

// The pictures of the window layout live in the launcher's bundle as resources named
// "Layout/CONTROL.PROPERTY" (for instance "Layout/CloseBtn.OverPict"), each a PNG file, so an
// operator can replace them with skelder like every other picture.
QString layoutPictureName(const QString& control, const QString& property);

// The layout picture of that control property; a null image when the bundle has none or it does
// not decode.
QImage layoutPicture(const QString& control, const QString& property);

// The same for a screen whose device pixel ratio is `deviceScale`: above 1, the bundle's picture
// drawn at 2x ("Layout@2x/CONTROL.PROPERTY", with a device pixel ratio of 2 set) when it has one
// that was drawn with the 1x picture it carries now (resources/ScaledPictures.h), else the 1x
// picture. A 2x picture that does not decode, is not exactly twice the 1x size or stands for
// other 1x bytes (an operator replaced the 1x picture) is passed over.
QImage layoutPicture(const QString& control, const QString& property, qreal deviceScale);

// The picture to show for the PNG `png1x` (decoded: `picture1x`) on a scaled screen: the 2x PNG
// `png2x` decoded with a device pixel ratio of 2 when it is exactly twice the size and was drawn
// with these 1x bytes (resources/ScaledPictures.h), else `picture1x`.
QImage pictureForScaledScreen(const QByteArray& png1x, const QImage& picture1x,
                              const std::optional<QByteArray>& png2x);

// The launcher's icon for desktop entries: the PNG bytes of the bundle resource "Icon", empty
// when there is none.
QByteArray launcherIconPng();

}  // namespace quarnel
