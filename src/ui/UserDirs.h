#pragma once

#include <QString>

namespace quarnel {

// The desktop folder of xdg-user-dirs: the XDG_DESKTOP_DIR line of `userDirsFile` (normally
// ~/.config/user-dirs.dirs), a double-quoted "$HOME/..." or absolute path with backslash escapes;
// the last valid line wins. Without a valid line: `home` + "/Desktop". Empty when `home` is empty.
QString desktopFolder(const QString& home, const QString& userDirsFile);

// $XDG_CONFIG_HOME when it is an absolute path, else `home` + "/.config".
QString configHome(const QString& home);

// $XDG_DATA_HOME when it is an absolute path, else `home` + "/.local/share".
QString dataHome(const QString& home);

}  // namespace quarnel
