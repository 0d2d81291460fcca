#include "resources/ResourceMessages.h"

#include <atomic>
#include <cstdio>

namespace quarnel {

namespace {

std::atomic<MessageBoxes*> service{nullptr};

}  // namespace

void setResourceMessageBoxes(MessageBoxes* boxes) {
    service.store(boxes);
}

void showResourceMessage(const QString& text, const QString& caption, MessageIcon icon) {
    if (MessageBoxes* boxes = service.load()) {
        boxes->show(text, caption, icon);
        return;
    }
    QString line = caption + QStringLiteral(": ") + text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace quarnel
