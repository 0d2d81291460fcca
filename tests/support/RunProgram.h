#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quarnel::test {

struct RunResult {
    int exitCode = -1;  // the program's exit code; 128 + signal when a signal ended it
    int signal = 0;     // the signal that ended it, 0 when it exited
    std::string out;    // everything it wrote to stdout
    std::string err;    // everything it wrote to stderr
    bool timedOut = false;
};

struct RunOptions {
    std::filesystem::path workDir;      // empty: the test's own working folder
    std::vector<std::string> extraEnv;  // "NAME=value" added to (or replacing in) the environment
    std::string input;                  // written to the program's stdin, then stdin is closed
    std::chrono::milliseconds timeout{
        std::chrono::minutes(3)};  // a hang guard, never a measurement
};

// Runs argv[0] (a path, not looked up in PATH unless it has no '/') with the given arguments,
// collects its output and waits for it. A program still running after the time-out is killed and
// reported with timedOut set. Throws std::runtime_error when the program cannot be started.
// The run is noted for the test's failure report (support/ChildReport.h).
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace quarnel::test
