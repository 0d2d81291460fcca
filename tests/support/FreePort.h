#pragma once

#include <cstdint>

namespace quarnel::test {

// A TCP port on 127.0.0.1 that was free a moment ago (the system picks it).
uint16_t freeLoopbackPort();

// True when something accepts TCP connections on 127.0.0.1:port.
bool loopbackPortAnswers(uint16_t port);

}  // namespace quarnel::test
