#pragma once

#include <QString>

namespace quarnel {

enum class MessageIcon { None, Error, Warning, Information };

// Shows a message box that has no owner window. The engine and the controls call it only on the
// window thread (through the synchronous hand-off); the call returns once the player has closed
// the box. A terminal front end prints "CAPTION: TEXT" instead and returns at once.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual void show(const QString& text, const QString& caption, MessageIcon icon) = 0;
};

}  // namespace quarnel
