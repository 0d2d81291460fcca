#pragma once

#include <QString>
#include <functional>

#include "common/MessageBoxes.h"

namespace quarnel {

// Shows one message box and returns once it has been closed (the job's hand-off to the window).
using ShowMessage =
    std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;

}  // namespace quarnel
