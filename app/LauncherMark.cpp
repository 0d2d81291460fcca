// The launcher's mark: the text skelder looks for in a launcher that carries no bundle yet. The
// literal is joined by the compiler, so only the launcher holds it whole.
#include "resources/LauncherMark.h"

extern const char kQuarnelLauncherMark[];
[[gnu::used]] const char kQuarnelLauncherMark[] =
    "QUARNEL-LAUNCHER-"
    "MARK:resources-may-follow";
static_assert(sizeof(kQuarnelLauncherMark) ==
              sizeof(quarnel::kLauncherMarkHead) + sizeof(quarnel::kLauncherMarkTail) - 1);
