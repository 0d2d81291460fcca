// One update per game folder: quarnel-update processes on one folder against a slowed server.
// The second waits for the first (or, with --no-wait, exits 1 at once); one killed at any moment
// leaves every file absent, old or new, and the other still ends with the new game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/EngineHarness.h"
#include "engine/disk/FolderLock.h"
#include "engine/disk/GameDirectory.h"
#include "support/TestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// quarnel-update started in `game`, its output in `log`.out and `log`.err.
class Update {
  public:
    Update(const fs::path& game, const fs::path& log, std::vector<std::string> args) : log_(log) {
        args.insert(args.begin(), programPath("quarnel-update").string());
        for (const std::string& a : args) {
            command_ += (command_.empty() ? "" : " ") + a;
        }
        // Everything the child needs is made before the fork: the server's threads may hold
        // the allocator's lock at that moment.
        const std::string outPath = log.string() + ".out", errPath = log.string() + ".err";
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
                ::chdir(game.c_str()) != 0) {
                ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Update() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    Update(const Update&) = delete;
    Update& operator=(const Update&) = delete;

    // The exit code; 128 + the signal that ended it.
    int wait() {
        if (pid_ <= 0) {
            return status_;
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        noteChild(command_, describeWaitStatus(status), outputOf(log_.string() + ".out"),
                  outputOf(log_.string() + ".err"));
        return status_;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }
    std::string err() const { return readFileBytes(log_.string() + ".err"); }

  private:
    fs::path log_;
    std::string command_;
    pid_t pid_ = -1;
    int status_ = -1;
};

struct Game {
    std::vector<ServedFile> before, after;
};

// Three files, the first one large enough to come by a GET of its own.
Game slowGame() {
    Game g;
    g.after = {{.path = "big.pak", .content = xorshiftNoise(1 << 20, 3), .size = 10 << 20},
               {.path = "a.txt", .content = xorshiftNoise(300000, 5)},
               {.path = "b.txt", .content = "b new"}};
    g.before = {{.path = "big.pak", .content = "big old"}, {.path = "b.txt", .content = "b old"}};
    return g;
}

void writeBefore(const fs::path& game, const Game& g) {
    for (const ServedFile& f : g.before) {
        writeFileBytes(game / f.path, f.content);
    }
}

// Each file of the game absent, old or new; nothing else but data.dat and temporary files.
void expectAbsentOldOrNew(const fs::path& game, const Game& g) {
    for (const ServedFile& f : g.after) {
        if (!fs::exists(game / f.path)) {
            continue;
        }
        const std::string now = readFileBytes(game / f.path);
        std::string old;
        for (const ServedFile& b : g.before) {
            if (b.path == f.path) {
                old = b.content;
            }
        }
        EXPECT_TRUE(now == f.content || (!old.empty() && now == old))
            << f.path << " holds " << now.size() << " bytes that are neither old nor new";
    }
}

void expectNewGame(const fs::path& game, const Game& g) {
    for (const ServedFile& f : g.after) {
        // Compared, not printed: the files are large.
        EXPECT_TRUE(fs::exists(game / f.path) && readFileBytes(game / f.path) == f.content)
            << f.path << " is not the new file";
    }
    for (const auto& e : fs::recursive_directory_iterator(game)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(GameDirectory::isTempName(name)) << e.path();
        if (name == FolderLock::fileName) {
            // A job killed after the survivor ended leaves its file; no one may hold it.
            const UniqueFd stale(::open(e.path().c_str(), O_RDONLY | O_CLOEXEC));
            EXPECT_TRUE(stale.valid() && ::flock(stale.get(), LOCK_EX | LOCK_NB) == 0)
                << "the lock of " << game << " is still held";
        }
    }
}

bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

}  // namespace

TEST(FolderLock, ASecondUpdateWaitsOrWithNoWaitExitsAtOnce) {
    const Game g = slowGame();
    TempDir served("quarnel-served"), logs("quarnel-logs"), game("quarnel-game");
    writeServerFolder(served.path(), g.after);
    FaultServer server([&](const HttpRequest& r) {
        const Reply normal = serveFolder(served.path(), r);
        return Reply::http(200, normal.body()).slowly(32768, 20ms);
    });
    writeBefore(game.path(), g);

    Update first(game.path(), logs / "first", {server.baseUrl()});
    ASSERT_TRUE(waitFor([&] { return fs::exists(game / FolderLock::fileName); }));

    Update noWait(game.path(), logs / "no-wait", {"--no-wait", server.baseUrl()});
    EXPECT_EQ(noWait.wait(), 1);
    EXPECT_NE(noWait.err().find("Another update of this game is running in"), std::string::npos)
        << noWait.err();

    Update waiting(game.path(), logs / "waiting", {server.baseUrl()});
    EXPECT_EQ(first.wait(), 0) << first.err();
    EXPECT_EQ(waiting.wait(), 0) << waiting.err();
    expectNewGame(game.path(), g);
}

TEST(FolderLock, OneOfTwoKilledAtAnyMomentLeavesOldOrNewAndTheOtherFinishes) {
    const Game g = slowGame();
    TempDir served("quarnel-served"), logs("quarnel-logs");
    writeServerFolder(served.path(), g.after);
    FaultServer server([&](const HttpRequest& r) {
        const Reply normal = serveFolder(served.path(), r);
        return Reply::http(200, normal.body()).slowly(32768, 20ms);
    });
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 6; ++round) {
        const auto delay = std::chrono::milliseconds(random() % 1500);
        const bool killFirst = random() % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + ": killing the " +
                     (killFirst ? "first" : "second") + " after " + std::to_string(delay.count()) +
                     " ms");
        TempDir game("quarnel-game");
        writeBefore(game.path(), g);
        Update first(game.path(), logs / "first", {server.baseUrl()});
        Update second(game.path(), logs / "second", {server.baseUrl()});
        std::this_thread::sleep_for(delay);
        (killFirst ? first : second).kill();
        expectAbsentOldOrNew(game.path(), g);
        Update& survivor = killFirst ? second : first;
        EXPECT_EQ(survivor.wait(), 0) << survivor.err();
        expectNewGame(game.path(), g);
    }
}
