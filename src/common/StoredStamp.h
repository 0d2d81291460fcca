#pragma once

#include <QString>

namespace quarnel {

// data.dat: the newest manifest timestamp that an update applied, 8 bytes, a little-endian
// IEEE-754 double. It lives in the launcher's folder plus the folder part of gameExe (everything up
// to and including its last '\' or ':'; on disk every '\' is '/').

// The folder part of gameExe as it is used on disk ("" when gameExe has none).
QString gameExeFolder(const QString& gameExe);
QString storedStampPath(const QString& launcherFolder, const QString& gameExe);

// 0.0 when no file exists; a shorter file leaves the missing high-order bytes zero. Throws
// std::runtime_error when the file exists but cannot be read.
double readStoredStamp(const QString& launcherFolder, const QString& gameExe);

// Creates or replaces the file. Throws std::runtime_error when it cannot be written.
void writeStoredStamp(const QString& launcherFolder, const QString& gameExe, double stamp);

}  // namespace quarnel
