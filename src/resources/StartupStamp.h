#pragma once

#include <QString>

namespace quarnel {

// The stored update stamp for the start-up load: data.dat in the launcher's folder plus the folder
// part of `gameExecutable` (readStoredStamp of the engine); 0.0 when there is no such file. Raises
// an error when the file exists but cannot be read.
double readStartupStamp(const QString& gameExecutable);

}  // namespace quarnel
