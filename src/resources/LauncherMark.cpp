/*
 * Recognises a launcher by its mark, whose halves are joined only in memory.
 */
#include "resources/LauncherMark.h"

namespace quarnel {

bool carriesLauncherMark(const QByteArray& contents) {
    const QByteArray mark = QByteArray(kLauncherMarkHead) + QByteArray(kLauncherMarkTail);
    return contents.contains(mark);
}

}  // namespace quarnel
