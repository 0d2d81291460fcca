// quarnel-update stopped by Ctrl-C or SIGTERM while a transfer runs: it ends with its own exit
// code and one line, and leaves no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/EngineHarness.h"
#include "engine/disk/GameDirectory.h"
#include "support/TestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string randomBytes(std::size_t n) {
    std::mt19937 rng(16);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(rng());
    }
    return bytes;
}

std::vector<fs::path> temporaryFiles(const fs::path& game) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(game)) {
        if (quarnel::GameDirectory::isTempName(e.path().filename().string())) {
            found.push_back(e.path());
        }
    }
    return found;
}

// quarnel-update running in `game`, its output going to files beside it.
class Running {
  public:
    Running(const fs::path& game, const std::string& address, const fs::path& outputs)
        : out_(outputs / "out"), err_(outputs / "err"), address_(address) {
        const std::string program = programPath("quarnel-update").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::chdir(game.c_str()) != 0) {
                ::_exit(127);
            }
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execl(program.c_str(), program.c_str(), address.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~Running() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            noteChild("quarnel-update " + address_,
                      describeWaitStatus(status) + " (killed at the end of the test)",
                      outputOf(out_), outputOf(err_));
        }
    }

    void signal(int number) const { ::kill(pid_, number); }

    // The exit code, or -1 when the program is still running after the hang guard.
    int wait(std::chrono::seconds guard) {
        const auto until = std::chrono::steady_clock::now() + guard;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                noteChild("quarnel-update " + address_, describeWaitStatus(status), outputOf(out_),
                          outputOf(err_));
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    std::string err() const { return readFileBytes(err_); }

  private:
    fs::path out_;
    fs::path err_;
    std::string address_;
    pid_t pid_ = -1;
};

struct InterruptCase {
    const char* name;
    int signal;
    std::size_t fileBytes;  // one file "game.dat" of this many random bytes
    // The answer to the request that is under way when the signal comes.
    std::function<Reply(Reply)> slowed;
    bool duringList;  // the slowed request is files.xml (no file is open yet)
};

}  // namespace

TEST(QuarnelUpdate, SignalsStopTheTransferAndRemoveItsTemporaryFile) {
    const std::vector<InterruptCase> cases{
        {"Ctrl-C during a slow batch", SIGINT, 300000,
         [](Reply r) { return std::move(r.slowly(2048, 20ms)); }, false},
        // Nothing arrives after the first bytes: only the transfer's progress callback sees
        // the stop before the stall time-out (a minute).
        {"SIGTERM during a stalled batch", SIGTERM, 300000,
         [](Reply r) { return std::move(r.after(65536, Fault::StallForever)); }, false},
        // Over the single-request threshold: one GET, decoded block-parallel.
        {"SIGTERM during a large single file", SIGTERM, 10u << 20,
         [](Reply r) { return std::move(r.slowly(65536, 20ms)); }, false},
        {"Ctrl-C during the list download", SIGINT, 1000,
         [](Reply r) { return std::move(r.after(20, Fault::StallForever)); }, true},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("quarnel-served");
        writeServerFolder(dir.path(), {{.path = "game.dat", .content = randomBytes(c.fileBytes)}});
        FaultServer server([&](const HttpRequest& r) {
            Reply reply = serveFolder(dir.path(), r);
            const bool list = r.target == "/files.xml";
            return list == c.duringList ? c.slowed(std::move(reply)) : reply;
        });
        TempDir game("quarnel-game");
        TempDir outputs("quarnel-outputs");
        Running run(game.path(), server.baseUrl(), outputs.path());

        // The signal comes once the slowed request is under way.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while ((c.duringList ? server.requestCount() == 0 : temporaryFiles(game.path()).empty()) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(c.duringList || !temporaryFiles(game.path()).empty());
        std::this_thread::sleep_for(100ms);
        run.signal(c.signal);

        EXPECT_EQ(run.wait(30s), 3) << run.err();
        EXPECT_EQ(run.err(),
                  "quarnel-update: interrupted; files already fetched are in place, the rest as "
                  "they were. Run quarnel-update again to finish the update.\n");
        EXPECT_EQ(temporaryFiles(game.path()), std::vector<fs::path>{});
        EXPECT_FALSE(fs::exists(game / "game.dat"));
        EXPECT_FALSE(fs::exists(game / "data.dat"));
    }
}
