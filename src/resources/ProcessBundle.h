#pragma once

#include <QString>
#include <memory>

#include "resources/ResourceBundle.h"

namespace quarnel {

// The file the launcher runs from: the AppImage it was packaged as (an AppImage runs from a mounted
// copy whose bundle is not the shipped file; runningAppImage says when $APPIMAGE is trusted), else
// /proc/self/exe.
QString launcherExecutablePath();

// The bundle of the running launcher, read once on first use. Everything that loads the
// launcher's own resources (settings record, string table, font, image pack) goes through this.
std::shared_ptr<const ResourceBundle> processBundle();

// Makes `bundle` the process's bundle from now on (tests, and programs that read another file's
// resources as if they were their own).
void setProcessBundle(ResourceBundle bundle);

}  // namespace quarnel
