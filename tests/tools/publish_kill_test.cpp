// quarnel-publish killed with SIGKILL at random moments: the server folder always holds the old
// or the new version of each file, never a part of one, and a run to the end completes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "support/TestSupport.h"

using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// Runs quarnel-publish GAME SERVER; kills it after `delay` (when it is still running). Returns
// whether it ran to its end (exit code 0).
bool publishUntil(const fs::path& game, const fs::path& server, std::chrono::milliseconds delay) {
    const std::string program = programPath("quarnel-publish").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(program.c_str(), program.c_str(), game.c_str(), server.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folder's files without the temporary files of killed runs (the target's name and six
// characters of mkstemp); `temporaries` counts those.
std::map<std::string, std::string> wholeFiles(const fs::path& dir, size_t* temporaries) {
    static const std::regex temporary(R"(.*\.[A-Za-z0-9]{6})");
    std::map<std::string, std::string> whole;
    for (auto& [path, digest] : folderDigests(dir)) {
        const bool isTemp = std::regex_match(path, temporary) && !path.ends_with(".bz2") &&
                            path != "files.xml" && path != "download.php";
        if (isTemp) {
            ++*temporaries;
        } else {
            whole[path] = digest;
        }
    }
    return whole;
}

}  // namespace

TEST(PublishKill, LeavesEachFileAsItWasOrAsItWillBe) {
    TempDir tmp;
    std::vector<GameFile> oldGame, newGame;
    for (int i = 0; i < 150; ++i) {
        const std::string path = "data/part " + std::to_string(i) + ".dat";
        const std::string content = wordText(2000 + 97 * static_cast<size_t>(i), i);
        oldGame.push_back({path, content});
        newGame.push_back({path, i % 2 ? content : content + "changed"});
    }
    oldGame.push_back({"gone.txt", "removed in the new version"});
    newGame.push_back({"added/new.txt", "added in the new version"});
    // Large enough to be compressed in pieces on every thread.
    oldGame.push_back({"big.pak", wordText(3 << 20, 1) + noise(1 << 20, 2)});
    newGame.push_back({"big.pak", wordText(3 << 20, 3) + noise(1 << 20, 4)});
    writeGameFolder(tmp / "game-old", oldGame);
    writeGameFolder(tmp / "game-new", newGame);

    ASSERT_EQ(publishGame(tmp / "game-old", tmp / "old").exitCode, 0);
    fs::copy(tmp / "old", tmp / "new", fs::copy_options::recursive);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(publishGame(tmp / "game-new", tmp / "new").exitCode, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    size_t none = 0;
    const auto oldFiles = wholeFiles(tmp / "old", &none);
    const auto newFiles = wholeFiles(tmp / "new", &none);

    fs::copy(tmp / "old", tmp / "server", fs::copy_options::recursive);
    std::mt19937 random(24);
    size_t temporaries = 0, finished = 0;
    for (int kill = 0; kill < 10; ++kill) {
        const std::chrono::milliseconds delay(random() % (whole.count() + 1));
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " ms");
        const bool ended = publishUntil(tmp / "game-new", tmp / "server", delay);
        const auto now = wholeFiles(tmp / "server", &temporaries);
        for (const auto& [path, digest] : now) {
            const auto o = oldFiles.find(path), n = newFiles.find(path);
            const bool known = (o != oldFiles.end() && o->second == digest) ||
                               (n != newFiles.end() && n->second == digest);
            EXPECT_TRUE(known) << path << " is neither the old nor the new version";
        }
        for (const auto& [path, digest] : newFiles) {
            if (oldFiles.count(path)) {
                EXPECT_TRUE(now.count(path)) << path << " is gone";
            }
        }
        if (ended) {
            // Nothing would be left to kill: back to the old version.
            ++finished;
            EXPECT_EQ(now, newFiles);
            fs::remove_all(tmp / "server");
            fs::copy(tmp / "old", tmp / "server", fs::copy_options::recursive);
        }
    }
    std::printf("%zu of 10 runs finished before their kill; %zu temporary files left\n", finished,
                temporaries);
    ASSERT_EQ(publishGame(tmp / "game-new", tmp / "server").exitCode, 0);
    size_t ignored = 0;
    EXPECT_EQ(wholeFiles(tmp / "server", &ignored), newFiles);
}
