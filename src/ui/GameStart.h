#pragma once

#include <QString>
#include <QStringList>

namespace quarnel {

// The game path of the Start button: the launcher's folder (up to and including its last '/')
// followed by the game executable of the settings, every '\' of it written as '/'.
QString gamePath(const QString& launcherPath, const QString& gameExecutable);

// The files mapped into this process as program or library (from /proc/self/maps), by their
// canonical paths: the Linux counterpart of the modules a Windows process has loaded.
QStringList loadedModules();

// True when `path` names one of `modules` (compared by canonical path).
bool isLoadedModule(const QString& path, const QStringList& modules);

}  // namespace quarnel
