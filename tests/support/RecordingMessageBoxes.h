#pragma once

#include <QString>
#include <string>
#include <vector>

#include "common/MessageBoxes.h"

namespace quarnel::test {

// One message box as it was asked for.
struct Box {
    QString text;
    QString caption;
    MessageIcon icon;
};

// Message boxes that are recorded instead of shown; show() returns at once, as a closed box would.
// Not locked: the callers show boxes on the window thread only.
class RecordingMessageBoxes : public MessageBoxes {
  public:
    void show(const QString& text, const QString& caption, MessageIcon icon) override;

    // "CAPTION: TEXT" of every box, one a line, for failure output.
    std::string dump() const;

    std::vector<Box> boxes;
};

}  // namespace quarnel::test
