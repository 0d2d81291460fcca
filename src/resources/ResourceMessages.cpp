/*
 * Passes messages to the installed service, or to a fallback printer created on first need.
 */
#include "resources/ResourceMessages.h"

#include <atomic>
#include <cstdio>

#include "common/PrintedMessageBoxes.h"

namespace quarnel {

namespace {

std::atomic<MessageBoxes*> service{nullptr};

}  // namespace

void setResourceMessageBoxes(MessageBoxes* boxes) {
    service.store(boxes);
}

void showResourceMessage(const QString& text, const QString& caption, MessageIcon icon) {
    // Loaded once, so the pointer tested is the one used even if another thread replaces it.
    if (MessageBoxes* boxes = service.load()) {
        boxes->show(text, caption, icon);
        return;
    }
    static PrintedMessageBoxes printed(stderr);
    printed.show(text, caption, icon);
}

}  // namespace quarnel
