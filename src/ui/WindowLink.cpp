/*
 * Decides what a press on either window does and which window follows a move. The hit test leaves
 * its result in a flag that the later move reads, so it has to run before the move.
 */
#include "ui/WindowLink.h"

#include "ui/HitMask.h"

namespace quarnel {

HitTestResult WindowLink::WMNCHitTest(WindowRole role, bool enabled, const QImage& hitMask,
                                      QPointF local) {
    if (!enabled) {
        return HitTestResult::Nowhere;
    }
    const bool background = role == WindowRole::Background;
    const bool hit = !background && isDragArea(hitMask, local);
    foregroundDragHit_ = hit;
    return background || hit ? HitTestResult::Caption : HitTestResult::Default;
}

MoveTarget WindowLink::WMMove(WindowRole role, bool enabled, bool foregroundExists) const {
    if (!enabled) {
        return MoveTarget::None;
    }
    if (role == WindowRole::Foreground) {
        // A foreground move caused by the background ends here, as the background's hit test
        // cleared the flag; otherwise the two would keep answering each other.
        return foregroundDragHit_ ? MoveTarget::Background : MoveTarget::None;
    }
    return foregroundExists ? MoveTarget::Foreground : MoveTarget::None;
}

}  // namespace quarnel
