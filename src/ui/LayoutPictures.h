#pragma once

#include <QImage>
#include <QString>

namespace quarnel {

// The pictures of the window layout live in the launcher's bundle as resources named
// "Layout/CONTROL.PROPERTY" (for instance "Layout/CloseBtn.OverPict"), each a PNG file, so an
// operator can replace them with skelder like every other picture.
QString layoutPictureName(const QString& control, const QString& property);

// The layout picture of that control property; a null image when the bundle has none or it does
// not decode.
QImage layoutPicture(const QString& control, const QString& property);

// The launcher's icon for desktop entries: the PNG bytes of the bundle resource "Icon", empty
// when there is none.
QByteArray launcherIconPng();

}  // namespace quarnel
