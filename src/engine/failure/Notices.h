#pragma once

#include <functional>

#include "engine/failure/Failure.h"

namespace quarnel {

// Reports a notice while the work goes on; returns once the player has seen it (a message box
// has been closed), so the worker waits where it reported.
using Notices = std::function<void(const Failure& notice)>;

}  // namespace quarnel
