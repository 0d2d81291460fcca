/*
 * Notes requests to end the process and returns, so the caller's code runs on past them.
 */
#include "support/RecordingProcessControl.h"

namespace quarnel::test {

void RecordingProcessControl::terminateApplication() {
    ++terminations;
}

void RecordingProcessControl::exitProcess(int code) {
    exits.push_back(code);
}

bool RecordingProcessControl::startDetached(const QString& program, const QStringList& arguments,
                                            const QString& workingFolder) {
    started.push_back(program);
    if (onStart) {
        return onStart(program, arguments, workingFolder);
    }
    if (startsPrograms) {
        // The qualified call reaches the base class; an unqualified one would come back here
        // without end.
        return ProcessControl::startDetached(program, arguments, workingFolder);
    }
    return false;
}

}  // namespace quarnel::test
