#pragma once

#include "common/ProcessControl.h"

namespace quarnel {

// How the launcher ends: a replaced launcher asks the event loop to quit (the windows close and
// the job objects are freed), every other end leaves the process at once, without destroying a
// window or waiting for a job's thread.
class LauncherProcessControl : public ProcessControl {
  public:
    void terminateApplication() override;
    void exitProcess(int code) override;
};

}  // namespace quarnel
