#pragma once

#include <QString>
#include <QStringList>

namespace quarnel {

// The ways an update job ends the process or hands it over. The launcher ends itself; tests and
// the terminal updater record the request instead.
class ProcessControl {
  public:
    virtual ~ProcessControl() = default;

    // A started self-replacement: asks the application to end normally (its event loop quits).
    // Called from the job thread.
    virtual void terminateApplication() = 0;

    // Ends the process with `code`: 0 after a failed fetch step, 1 for a server address that does
    // not end with "/". Called from the job thread or, for the address, from the window thread.
    virtual void exitProcess(int code) = 0;

    // Starts `program` with `arguments` in `workingFolder`, detached from this process (it outlives
    // it). Returns false when it could not be started.
    virtual bool startDetached(const QString& program, const QStringList& arguments,
                               const QString& workingFolder);
};

}  // namespace quarnel
