#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::test {

// Starts the server program `argv` (looked up in PATH) in a process group of its own, its
// input from /dev/null and its output appended to `logPath`, and waits until 127.0.0.1:`port`
// accepts connections. Returns its pid; -1 when it ended first (the port was taken, a bad
// option) or did not answer within 20 s (it is stopped then). Throws when it cannot be started.
pid_t spawnServer(std::vector<std::string> argv, const std::string& logPath, std::uint16_t port);

// Stops a server of spawnServer and every process of its group: SIGTERM, SIGKILL after 5 s.
// Returns how it ended, for the test's report of its children.
std::string stopServer(pid_t pid);

}  // namespace quarnel::test
