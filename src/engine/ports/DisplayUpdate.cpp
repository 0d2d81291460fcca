/*
 * Plays a collected DisplayUpdate onto the display, touching just the fields that were set, and
 * then empties it for the next round.
 */
#include "engine/ports/DisplayUpdate.h"

#include "engine/ports/Display.h"
#include "engine/ports/Taskbar.h"

namespace quarnel {

void applyDisplayUpdate(DisplayUpdate& update, Display& display, Taskbar* taskbar) {
    if (update.labelsVisible) {
        display.setTransferLabelsVisible(*update.labelsVisible);
    }
    if (update.filePosition) {
        display.setFilePosition(*update.filePosition);
    }
    if (update.fileMax) {
        display.setFileMax(*update.fileMax);
    }
    if (update.totalPosition) {
        display.setTotalPosition(*update.totalPosition);
        // The figures are read back from the display rather than taken from the update, which may
        // carry no maximum. A change of the maximum alone does not touch the taskbar.
        if (taskbar) {
            taskbar->setProgressValue(static_cast<std::uint64_t>(display.totalPosition()),
                                      static_cast<std::uint64_t>(display.totalMax()));
        }
    }
    if (update.totalMax) {
        display.setTotalMax(*update.totalMax);
    }
    for (const StatusLine& passed : update.passedStatuses) {
        display.statusPassed(passed);
    }
    if (update.status) {
        display.setStatus(*update.status);
    }
    if (update.transfer) {
        display.setTransfer(*update.transfer);
    }
    if (update.rate) {
        display.setRate(*update.rate);
    }
    // Without this, applying the same object again would repeat old values and passed statuses.
    update = DisplayUpdate{};
}

}  // namespace quarnel
