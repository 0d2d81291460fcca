#pragma once

#include <QByteArray>
#include <QString>

namespace quarnel {

// Writes the launcher's desktop entry "<linkName>.desktop" into the desktop folder of the current
// user (xdg-user-dirs, else ~/Desktop; the folder is not created) and the same entry into
// ~/.local/share/applications (created when missing), replacing entries of that name. The entry
// starts `target` without arguments in `workingFolder`, shows `description` as its comment and,
// when `iconPng` is not empty, the icon written from those bytes to ~/.local/share/icons. Both
// files are made executable and the desktop one is marked trusted with `gio` where a session bus
// runs. Entries in either folder that start `target` (the Exec line written here) under another
// file name are removed: a shortcut renamed by an update leaves no second icon behind. Nothing is
// written when `linkName` is empty or there is no home folder; a file that cannot be written is
// skipped without a report.
void CreateDesktopIcon(const QString& target, const QString& linkName, const QString& workingFolder,
                       const QString& description, const QByteArray& iconPng = {});

// The file name of the icon written for `linkName`: "quarnel-" followed by the name with every
// character other than ASCII letters, digits, '.', '-' and '_' replaced by '_', and ".png".
QString desktopIconFileName(const QString& linkName);

}  // namespace quarnel
