#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

#include "common/ProcessControl.h"

namespace quarnel::test {

// Ends of the process that are recorded instead of carried out. terminateApplication may come
// from the job thread while the test waits, hence the atomic count; the other records are read
// once the job has ended.
class RecordingProcessControl : public ProcessControl {
  public:
    void terminateApplication() override;
    void exitProcess(int code) override;

    // Records `program`, then: calls onStart when it is set; else starts the program for real
    // (detached) when startsPrograms is true; else starts nothing and returns false.
    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingFolder) override;

    std::atomic<int> terminations{0};
    std::vector<int> exits;
    std::vector<QString> started;

    std::function<bool(const QString&, const QStringList&, const QString&)> onStart;
    bool startsPrograms = false;
};

}  // namespace quarnel::test
