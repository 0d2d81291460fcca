#pragma once

#include "common/MessageBoxes.h"

namespace quarnel {

// Message boxes of the launcher: a modal QMessageBox without parent window, one OK button, shown
// on the window thread (every caller hands the call over to it) until the player closes it.
class QtMessageBoxes : public MessageBoxes {
  public:
    void show(const QString& text, const QString& caption, MessageIcon icon) override;
};

}  // namespace quarnel
