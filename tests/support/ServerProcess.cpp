/*
 * Starts a server in the background and ends it again. spawnServer polls the port until it
 * answers, the child exits or the time runs out; the pid it returns is to be handed to stopServer,
 * which signals the whole group and reaps the child.
 */
#include "support/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/ChildReport.h"
#include "support/FreePort.h"

extern char** environ;

namespace quarnel::test {

pid_t spawnServer(std::vector<std::string> argv, const std::string& logPath, std::uint16_t port) {
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier attempts when a caller tries again with the same log.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child leader of a new group whose id is its pid, which kill(-pid) in
    // stopServer relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (loopbackPortAnswers(port)) {
            return pid;
        }
        int status = 0;
        // This wait also reaps the child, so -1 leaves the caller nothing to stop.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return -1;  // it exited (port taken, bad option ...)
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stopServer(pid);
    return -1;
}

std::string stopServer(pid_t pid) {
    // Also keeps kill from a wrong target: negating 0 would signal the caller's own group, and
    // negating -1 would signal process 1.
    if (pid <= 0) {
        return "not running";
    }
    kill(-pid, SIGTERM);
    int status = 0;
    // 250 rounds of 20 ms make the 5 s of grace.
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return describeWaitStatus(status) + " (stopped with SIGTERM)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    // Blocks until the child is reaped, so status is set before it is described.
    waitpid(pid, &status, 0);
    return describeWaitStatus(status) + " (SIGTERM did not stop it within 5 s)";
}

}  // namespace quarnel::test
