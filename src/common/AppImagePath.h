#pragma once

#include <QString>

namespace quarnel {

// The AppImage file a launcher packaged as one runs from. The AppImage runtime mounts the image,
// starts the program inside the mount and tells it both: $APPIMAGE (the file) and $APPDIR (the
// mount). A program started from there passes both on to everything it starts, a launcher too, so
// $APPIMAGE is trusted only when the running executable lies inside $APPDIR.
//
// `appImage` when `executable` (a resolved path) lies below the folder `appDir` (symbolic links
// of that folder resolved where it exists) and both variables are set; an empty text otherwise.
QString trustedAppImage(const QString& appImage, const QString& appDir, const QString& executable);

// trustedAppImage of $APPIMAGE, $APPDIR and /proc/self/exe.
QString runningAppImage();

}  // namespace quarnel
