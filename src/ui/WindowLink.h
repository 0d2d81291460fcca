#pragma once

#include <QImage>
#include <QPointF>

namespace quarnel {

// Which of the two stacked launcher windows a window is.
enum class WindowRole { Background, Foreground };

// What a press at a point of a window leads to.
enum class HitTestResult {
    Nowhere,  // the window is disabled: no drag and no click
    Caption,  // the press drags the window
    Default,  // the press goes to the control under the pointer
};

// Which window a move of a window moves along.
enum class MoveTarget { None, Foreground, Background };

// The link that makes the two windows drag and move as one. Both windows share one link and
// consult it on the window thread only: `WMNCHitTest` whenever the pointer is pressed on (or moves
// over) a window, `WMMove` whenever a window has moved.
class WindowLink {
  public:
    // A disabled window answers Nowhere and leaves the flag alone. The background window is a drag
    // area everywhere and clears the flag; the foreground stores in the flag whether the hit-mask
    // pixel under `local` is not black and drags only there.
    HitTestResult WMNCHitTest(WindowRole role, bool enabled, const QImage& hitMask, QPointF local);

    // The window to move to this window's top-left corner: none when this window is disabled or
    // when the foreground moved without a drag of its own (the background moved it); the
    // background moves the foreground only once it exists.
    MoveTarget WMMove(WindowRole role, bool enabled, bool foregroundExists) const;

    bool foregroundDragHit() const { return foregroundDragHit_; }

  private:
    bool foregroundDragHit_ = false;
};

}  // namespace quarnel
