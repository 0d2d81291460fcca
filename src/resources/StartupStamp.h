#pragma once

#include <QString>

namespace quarnel {

// The stored update stamp for the start-up load: the 8-byte data.dat in the launcher's folder plus
// the folder part of `gameExecutable`, read as a little-endian double (a shorter file leaves the
// high-order bytes zero); 0.0 when there is no such file. Raises a ResourceError when the file
// exists but cannot be read.
double readStartupStamp(const QString& gameExecutable);

}  // namespace quarnel
