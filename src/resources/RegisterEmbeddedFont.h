#pragma once

#include <QString>

namespace quarnel {

// Registers the font held in the named resource of the launcher's bundle for this process
// (QFontDatabase::addApplicationFontFromData). On failure shows the box "Failure" with caption
// "FindResource" (no such resource), "LoadResource" (it cannot be read) or "AddFontMemResourceEx"
// (not a usable font), then ends the process with exit code 1. Needs a QGuiApplication.
void RegisterEmbeddedFont(const QString& name);

}  // namespace quarnel
