#include "support/ChildReport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace quarnel::test {

namespace {

// What is kept of one stream: its last bytes and how many it had in all.
struct Stream {
    std::string tail;
    std::size_t size = 0;
};

struct Child {
    std::string command, ended;
    Stream out, err;
};

// The last children of the running test; a test that runs hundreds shows the last few.
constexpr std::size_t kShownChildren = 8;
// Of each stream, the last bytes: the end of the output says why a program stopped.
constexpr std::size_t kShownBytes = 16 * 1024;

std::mutex mutex;
std::deque<Child> children;
std::size_t notedInTest = 0;

Stream keep(const std::string& text) {
    const std::size_t from = text.size() > kShownBytes ? text.size() - kShownBytes : 0;
    return {text.substr(from), text.size()};
}

void printStream(const char* name, const Stream& stream) {
    if (stream.size == 0) {
        std::printf("  %s: (nothing)\n", name);
        return;
    }
    if (stream.size > stream.tail.size()) {
        std::printf("  %s (its last %zu of %zu bytes):\n", name, stream.tail.size(), stream.size);
    } else {
        std::printf("  %s:\n", name);
    }
    std::fwrite(stream.tail.data(), 1, stream.tail.size(), stdout);
    if (stream.tail.back() != '\n') {
        std::printf("\n");
    }
}

class Reporter : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        std::lock_guard lock(mutex);
        children.clear();
        notedInTest = 0;
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        std::lock_guard lock(mutex);
        if (info.result() != nullptr && info.result()->Failed() && !children.empty()) {
            std::printf("The child processes of %s.%s", info.test_suite_name(), info.name());
            if (notedInTest > children.size()) {
                std::printf(" (the last %zu of %zu)", children.size(), notedInTest);
            }
            std::printf(":\n");
            for (const Child& c : children) {
                std::printf("- %s\n  ended: %s\n", c.command.c_str(), c.ended.c_str());
                printStream("stdout", c.out);
                printStream("stderr", c.err);
            }
            std::fflush(stdout);
        }
        children.clear();
        notedInTest = 0;
    }
};

}  // namespace

void noteChild(const std::string& command, const std::string& ended, const std::string& out,
               const std::string& err) {
    static const bool registered = [] {
        testing::UnitTest::GetInstance()->listeners().Append(
            std::make_unique<Reporter>().release());
        return true;
    }();
    (void)registered;
    std::lock_guard lock(mutex);
    children.push_back({command, ended, keep(out), keep(err)});
    ++notedInTest;
    if (children.size() > kShownChildren) {
        children.pop_front();
    }
}

std::string outputOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        const char* name = strsignal(number);
        return "signal " + std::to_string(number) + " (" + (name ? name : "unknown") + ")" +
               (WCOREDUMP(status) ? ", core dumped" : "");
    }
    return "wait status " + std::to_string(status);
}

}  // namespace quarnel::test
