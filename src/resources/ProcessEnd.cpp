#include "resources/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quarnel {

namespace {

std::mutex handlerMutex;
std::function<void(int)> handler;

}  // namespace

void endProcess(int code) {
    std::function<void(int)> current;
    {
        std::lock_guard lock(handlerMutex);
        current = handler;
    }
    if (current) {
        current(code);
    }
    std::fflush(nullptr);
    // No destructors of statics and no atexit work: the window objects that exist at this point
    // were never meant to be torn down from here.
    std::_Exit(code);
}

void setProcessEndHandler(std::function<void(int)> newHandler) {
    std::lock_guard lock(handlerMutex);
    handler = std::move(newHandler);
}

}  // namespace quarnel
