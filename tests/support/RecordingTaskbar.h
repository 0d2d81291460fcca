#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ports/Taskbar.h"

namespace quarnel::test {

// Records every progress value and state given to the taskbar entry.
class RecordingTaskbar : public Taskbar {
  public:
    void setProgressValue(std::uint64_t completed, std::uint64_t total) override;
    void setProgressState(TaskbarState state) override;

    std::vector<std::pair<std::uint64_t, std::uint64_t>> values;  // completed, total
    std::vector<TaskbarState> states;
};

}  // namespace quarnel::test
