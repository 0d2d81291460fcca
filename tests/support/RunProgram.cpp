/*
 * Runs a child program to its end with all three standard streams on pipes. One poll loop feeds
 * the input and collects both outputs together, so neither side can block for good on a full pipe.
 * The loop ends when both outputs are closed or the deadline passes; then the child is reaped, its
 * status turned into a RunResult and the run noted for the failure report.
 */
#include "support/RunProgram.h"

#include "support/ChildReport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace quarnel::test {

namespace {

// Owns both ends of a pipe: 0 reads, 1 writes. A closed end becomes -1, which makes closing it
// again harmless and tells the poll loop to leave it out.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2
        // on 0, 1 and 2 stay open there.
        if (pipe2(fd, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe2 failed: ") + std::strerror(errno));
        }
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int i) {
        if (fd[i] >= 0) {
            ::close(fd[i]);
            fd[i] = -1;
        }
    }
};

// Keyed by the part before '=', so a later entry replaces an earlier one: "LANG=C" in extra
// displaces an inherited "LANG=de" and leaves a single LANG.
std::vector<std::string> buildEnvironment(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string s(*e);
        auto eq = s.find('=');
        vars[s.substr(0, eq)] = s;
    }
    for (const auto& s : extra) {
        vars[s.substr(0, s.find('='))] = s;
    }
    std::vector<std::string> out;
    for (auto& [k, v] : vars) {
        out.push_back(v);
    }
    return out;
}

// For the report only, never for a shell: arguments that are empty or hold spaces, quotes or
// backslashes are shown in single quotes.
std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        line += line.empty() ? "" : " ";
        line += a.find_first_of(" '\"\\") == std::string::npos && !a.empty() ? a : "'" + a + "'";
    }
    return line;
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    if (argv.empty()) {
        throw std::invalid_argument("runProgram needs a program");
    }
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    if (!options.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own, so a time-out can end the program and its children.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask keeps the child from inheriting signals blocked in the calling thread.
    posix_spawnattr_setsigmask(&attr, &none);

    std::vector<char*> args;
    for (const auto& a : argv) {
        // posix_spawn wants char* but does not change the strings; argv and envStrings own them
        // and must outlive the call.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    auto envStrings = buildEnvironment(options.extraEnv);
    std::vector<char*> env;
    for (auto& e : envStrings) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);

    pid_t pid = -1;
    int rc = argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), env.data())
                 : posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so rc is used here and not errno.
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // The child's ends must be closed here: while this process held a write end of out or err,
    // reading would never reach end of file.
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);

    RunResult result;
    size_t inputSent = 0;
    // With no input the write end closes at once, so a child reading stdin sees end of file and
    // does not wait.
    if (options.input.empty()) {
        in.closeEnd(1);
    } else {
        // A program that stops reading its input early must not end the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        // Non-blocking, so a write larger than the room in the pipe takes what fits and returns to
        // the loop, which must go on draining the outputs.
        fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    }
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    char buf[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (out.fd[0] >= 0) {
            outIdx = n;
            fds[n++] = {out.fd[0], POLLIN, 0};
        }
        if (err.fd[0] >= 0) {
            errIdx = n;
            fds[n++] = {err.fd[0], POLLIN, 0};
        }
        if (in.fd[1] >= 0) {
            inIdx = n;
            fds[n++] = {in.fd[1], POLLOUT, 0};
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            // The negative pid addresses the whole process group. What was read up to now stays in
            // the result.
            kill(-pid, SIGKILL);
            break;
        }
        // Waits at most a second at a time: with 180000 ms left it polls for 1000, then computes
        // the remaining time again.
        int pr = poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
        // An interrupted poll carries on; revents is still 0 from the set-up above, so nothing is
        // read or written in that pass.
        if (pr < 0 && errno != EINTR) {
            break;
        }
        auto drain = [&](int idx, Pipe& p, std::string& sink) {
            // A hang-up is read too, since bytes may still be in the pipe. Only a read of 0 or a
            // real error closes the end and takes it out of the next poll.
            if (idx >= 0 && (fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t got = ::read(p.fd[0], buf, sizeof buf);
                if (got > 0) {
                    sink.append(buf, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    p.closeEnd(0);
                }
            }
        };
        drain(outIdx, out, result.out);
        drain(errIdx, err, result.err);
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = ::write(in.fd[1], options.input.data() + inputSent,
                                  options.input.size() - inputSent);
            if (put > 0) {
                inputSent += static_cast<size_t>(put);
            }
            // A failed write, such as EPIPE from a child that closed its stdin, ends the input
            // without failing the run; EAGAIN and EINTR are tried again.
            if (put < 0 && errno != EAGAIN && errno != EINTR) {
                in.closeEnd(1);
            } else if (inputSent == options.input.size()) {
                in.closeEnd(1);
            }
        }
    }
    // Input may be left over when the loop ends; closing gives a child still reading stdin its end
    // of file before the wait below.
    in.closeEnd(1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        // The shell's convention: SIGKILL, signal 9, gives 137.
        result.exitCode = 128 + result.signal;
    }
    std::string ended = describeWaitStatus(status);
    if (result.timedOut) {
        ended +=
            ", killed after the time-out of " + std::to_string(options.timeout.count()) + " ms";
    }
    noteChild(commandLine(argv), ended, result.out, result.err);
    return result;
}

}  // namespace quarnel::test
