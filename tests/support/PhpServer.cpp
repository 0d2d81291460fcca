/*
 * Runs PHP's built-in web server as a child process on a loopback port, with its output going to a
 * log file. start picks a port, spawns the child and polls until the port answers; stop ends the
 * child and files its log as a child report. A pid_ above zero means a child that has not been
 * reaped yet, and stop does nothing without one.
 */
#include "support/PhpServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ChildReport.h"
#include "support/FreePort.h"

extern char** environ;

namespace quarnel::test {

namespace fs = std::filesystem;

PhpServer::PhpServer(const fs::path& docRoot, std::vector<std::string> iniSettings)
    : ini_(std::move(iniSettings)) {
    // Another process may take the port between picking and binding it; try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Only a false result is retried; when php cannot be spawned at all, start throws and the
        // loop ends there.
        if (start(docRoot)) {
            return;
        }
    }
    throw std::runtime_error("php -S did not start serving " + docRoot.string() + "; its log:\n" +
                             log());
}

PhpServer::~PhpServer() {
    stop();
}

std::string PhpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string PhpServer::log() const {
    std::ifstream in(logDir_ / "php.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool PhpServer::start(const fs::path& docRoot) {
    port_ = freeLoopbackPort();
    std::string logPath = (logDir_ / "php.log").string();
    std::vector<std::string> argv = {"php",
                                     "-d",
                                     "display_errors=0",
                                     "-d",
                                     "display_startup_errors=0",
                                     "-d",
                                     "log_errors=1",
                                     "-d",
                                     "error_log=" + logPath,
                                     "-d",
                                     "output_buffering=0",
                                     "-d",
                                     "zlib.output_compression=0",
                                     "-S",
                                     "127.0.0.1:" + std::to_string(port_),
                                     "-t",
                                     docRoot.string()};
    // Later -d settings win, so a test's own settings go after the defaults.
    for (const auto& setting : ini_) {
        // The last four arguments are -S, the address, -t and the folder. Inserting just before
        // them each time keeps the settings in the order given.
        argv.insert(argv.end() - 4, {"-d", setting});
    }
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must not change from here until the spawn.
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier attempts, and lets PHP's own error_log share the file
    // without either overwriting the other.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Must follow the open above, as it copies descriptor 1 as it is at that moment.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 puts the child in a new group whose id is its own pid, so stop can signal the whole
    // group without hitting the test process.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // Returns the error number itself, which is why rc and not errno is reported below.
    int rc = posix_spawnp(&pid_, "php", &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start php: ") + std::strerror(rc));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (loopbackPortAnswers(port_)) {
            return true;
        }
        int status = 0;
        // This call reaps the child, so pid_ has to be cleared: the system may give the number to
        // another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it exited (port taken, bad option ...)
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child is still running but did not answer in 20 seconds, so it is ended before another
    // attempt.
    stop();
    return false;
}

void PhpServer::stop() {
    if (pid_ <= 0) {
        return;
    }
    // php -S may run worker processes (PHP_CLI_SERVER_WORKERS); they share its process group.
    kill(-pid_, SIGTERM);
    int status = 0;
    std::string ended;
    // 250 rounds of 20 ms give the server about 5 seconds to end by itself.
    for (int i = 0; i < 250 && ended.empty(); ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended = describeWaitStatus(status) + " (stopped with SIGTERM)";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (ended.empty()) {
        kill(-pid_, SIGKILL);
        // Can block without a limit on tries, because SIGKILL cannot be caught or ignored.
        waitpid(pid_, &status, 0);
        ended = describeWaitStatus(status) + " (SIGTERM did not stop it within 5 s)";
    }
    pid_ = -1;
    // The log is read after the child has ended, so its last lines are included. The error text is
    // empty because both output streams go to that log.
    noteChild("php -S 127.0.0.1:" + std::to_string(port_), ended, log(), "");
}

}  // namespace quarnel::test
