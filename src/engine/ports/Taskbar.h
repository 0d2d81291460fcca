#pragma once

#include <cstdint>

namespace quarnel {

enum class TaskbarState { None, Normal };

// Progress shown on the launcher's taskbar entry. May be absent (a null pointer in the window's
// slot); when present it is called on the window thread only.
class Taskbar {
  public:
    virtual ~Taskbar() = default;
    virtual void setProgressValue(std::uint64_t completed, std::uint64_t total) = 0;
    virtual void setProgressState(TaskbarState state) = 0;
};

}  // namespace quarnel
