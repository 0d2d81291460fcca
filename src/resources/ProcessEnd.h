#pragma once

#include <functional>

namespace quarnel {

// Ends the process with `code` because the launcher cannot go on (no settings record, a missing
// font, a damaged image pack). Standard output and error are flushed first. A handler installed
// with setProcessEndHandler runs instead of the real exit; it must not return normally (a test
// throws from it); if it does, the process ends anyway.
[[noreturn]] void endProcess(int code);

// Installs the handler that endProcess calls; an empty function restores the real exit.
void setProcessEndHandler(std::function<void(int code)> handler);

}  // namespace quarnel
