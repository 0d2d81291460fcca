#pragma once

namespace quarnel {

// Lets Qt find the plugins a portable launcher carries: adds
// <launcher folder>/QUARNEL_LIBRARY_FOLDER/plugins to the library paths when that folder exists
// (the folder of /proc/self/exe, which the dynamic loader also reads for $ORIGIN). A launcher
// without carried libraries keeps Qt's own plugin folder only.
// Called by main before the application object exists.
void addCarriedPluginPath();

}  // namespace quarnel
