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

struct Child {
    std::string command, ended, out, err;
};

// The last children of the running test; a test that runs hundreds shows the last few.
constexpr std::size_t kShownChildren = 8;
// Of each stream, the last bytes: the end of the output says why a program stopped.
constexpr std::size_t kShownBytes = 16 * 1024;

std::mutex mutex;
std::deque<Child> children;
std::size_t notedInTest = 0;

void printStream(const char* name, const std::string& text) {
    if (text.empty()) {
        std::printf("  %s: (nothing)\n", name);
        return;
    }
    std::size_t from = 0;
    if (text.size() > kShownBytes) {
        from = text.size() - kShownBytes;
        std::printf("  %s (its last %zu of %zu bytes):\n", name, kShownBytes, text.size());
    } else {
        std::printf("  %s:\n", name);
    }
    std::fwrite(text.data() + from, 1, text.size() - from, stdout);
    if (text.back() != '\n') {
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
    children.push_back({command, ended, out, err});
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
