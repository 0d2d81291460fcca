#include "ui/LauncherProcessControl.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "resources/ProcessEnd.h"

namespace quarnel {

void LauncherProcessControl::terminateApplication() {
    // May come from the job's thread: the quit is queued for the window thread's event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

void LauncherProcessControl::exitProcess(int code) {
    endProcess(code);
}

}  // namespace quarnel
