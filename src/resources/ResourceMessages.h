#pragma once

#include <QString>

#include "common/MessageBoxes.h"

namespace quarnel {

// The message-box service through which the resource loaders report ("No settings. Please use
// skelder", the font failures). The launcher installs its window's service at start-up; until
// then, and in programs without windows, each box is printed as one line "CAPTION: TEXT" on
// standard error. The service is not owned and must outlive its use.
void setResourceMessageBoxes(MessageBoxes* boxes);

void showResourceMessage(const QString& text, const QString& caption, MessageIcon icon);

}  // namespace quarnel
