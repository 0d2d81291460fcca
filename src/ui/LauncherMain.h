#pragma once

#include <QString>

class QWidget;

namespace quarnel {

// The launcher's program entry. With the one argument --version it prints "quarnel-launcher
// VERSION" (the version of its User-Agent) and returns 0. Otherwise it changes to the launcher's
// own folder, picks the X11 platform on a Wayland session that has XWayland, creates the background
// window MainForm and then the foreground window MainFormFG, runs the event loop until the main
// window closes, frees both windows and returns 0. An error that reaches the entry is shown in a
// message box first.
int runLauncher(int argc, char** argv);

// Makes the folder of `executable` (resolving symbolic links) the process's working folder.
// Returns false, with errno set, when it cannot.
bool changeToOwnFolder(const QString& executable);

// Shows a launcher window centred on the primary screen by its own size, as the entry opens both.
void showCentred(QWidget* window);

// True when Qt should be told to use the X11 platform: the player chose no platform
// (QT_QPA_PLATFORM unset), the session is a Wayland session and an X server (XWayland) is there.
bool shouldForceX11();

}  // namespace quarnel
