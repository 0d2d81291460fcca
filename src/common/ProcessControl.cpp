/*
 * Starts a detached program through QProcess, as the behaviour a subclass gets unless it overrides
 * it.
 */
#include "common/ProcessControl.h"

#include <QProcess>

namespace quarnel {

bool ProcessControl::startDetached(const QString& program, const QStringList& arguments,
                                   const QString& workingFolder) {
    return QProcess::startDetached(program, arguments, workingFolder);
}

}  // namespace quarnel
