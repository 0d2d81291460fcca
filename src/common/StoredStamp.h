#pragma once

#include <QString>
#include <ctime>
#include <string>
#include <string_view>

namespace quarnel {

// data.dat: the newest manifest timestamp that an update applied, 8 bytes, a little-endian
// IEEE-754 double. It lives in the launcher's folder plus the folder part of gameExe (everything up
// to and including its last '\' or ':'; on disk every '\' is '/').

// The folder part of gameExe as it is used on disk ("" when gameExe has none).
QString gameExeFolder(const QString& gameExe);
QString storedStampPath(const QString& launcherFolder, const QString& gameExe);
// The file `name` in data.dat's folder: where the launcher keeps its other state files.
QString besideStoredStamp(const QString& launcherFolder, const QString& gameExe,
                          const QString& name);

// 0.0 when no file exists; a shorter file leaves the missing high-order bytes zero. Throws
// std::runtime_error when the file exists but cannot be read, or when what is there is not a
// regular file (a FIFO is refused, never opened blocking).
double readStoredStamp(const QString& launcherFolder, const QString& gameExe);

// Creates or replaces the file through a temporary file that is synced to the disk before it is
// renamed into place (links and special files at the name are replaced, never written through;
// a link in place of the gameExe folder part is not followed).
// Throws std::runtime_error when it cannot be written.
void writeStoredStamp(const QString& launcherFolder, const QString& gameExe, double stamp);

// The 8 bytes of `stamp` as data.dat holds them, and back (missing high-order bytes read as
// zero, bytes after the eighth ignored).
std::string stampBytes(double stamp);
double stampOfBytes(std::string_view bytes);

// Timestamps are days since 1899-12-30 00:00 UTC. A stamp above the clock `now` (seconds since
// the epoch) plus one day is not trusted: files are never skipped on its word, and the stored
// stamp is never raised above stampLimit(now). trustedStamp is false for such a stamp and for one
// that is not finite.
double stampLimit(std::time_t now);
bool trustedStamp(double stamp, std::time_t now);

}  // namespace quarnel
