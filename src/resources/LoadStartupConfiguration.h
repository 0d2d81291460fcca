#pragma once

namespace quarnel {

// Fills AppSettings from the settings record (resource 64832) and the stored update stamp.
// Returns false, never raising, when the record is missing or damaged (after its message box)
// or data.dat exists but cannot be read; the launcher then ends with exit code 1.
bool LoadStartupConfiguration();

}  // namespace quarnel
