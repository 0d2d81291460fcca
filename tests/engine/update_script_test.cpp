// The replacement script: the Windows update.bat lines, and the POSIX sh script run for real with
// names that try to break out of their quoting.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "engine/job/UpdateScript.h"
#include "support/TestSupport.h"

// POSIX leaves this declaration to the program; posix_spawnp below needs it to pass the
// environment on.
extern char** environ;

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

TEST(UpdateBat, LinesAndBytes) {
    const QStringList lines = updateBatLines(QStringLiteral("Launcher.exe"),
                                             QStringLiteral("bin\\Läuncher.exe"), 4711, true);
    // The code page is set to UTF-8 before the first line that holds an umlaut. Three pings, about
    // a second apart, give the old process time to end before its file is deleted. The empty
    // quotes after start take the place of the window title, which would otherwise swallow the
    // quoted program name.
    EXPECT_EQ(lines, (QStringList{
                         "@echo off",
                         "chcp 65001",
                         "taskkill /PID 4711",
                         "ping 127.0.0.1 -n 3 > nul",
                         "del \"Launcher.exe\"",
                         QStringLiteral("ren \"bin\\Läuncher.exe.new\" \"bin\\Läuncher.exe\""),
                         QStringLiteral("start \"\" \"bin\\Läuncher.exe\""),
                         "del update.bat",
                     }));
    // Without a received .new file the rename line drops out, leaving seven of the eight lines.
    const QStringList noNew =
        updateBatLines(QStringLiteral("old.exe"), QStringLiteral("new.exe"), 7, false);
    EXPECT_EQ(noNew.size(), 7);
    EXPECT_FALSE(noNew.join('\n').contains(QStringLiteral("ren ")));
    // Every line ends in CR LF, the last one too, and the text is UTF-8: ä becomes C3 A4.
    EXPECT_EQ(updateBatText({"a", QStringLiteral("ä")}), QByteArray("a\r\n\xC3\xA4\r\n"));
}

TEST(ShellQuote, EveryTextIsOneLiteralWord) {
    const QStringList texts = {"",     "plain", "it's", "'", "''", "$(id)",
                               "`id`", "a\nb",  "-rf",  "*", "\\", "\"q\""};
    for (const QString& text : texts) {
        const QString quoted = shellQuote(text);
        // printf %s prints the word back exactly when the quoting holds.
        const RunResult r = runProgram({"/bin/sh", "-c", ("printf '%s' " + quoted).toStdString()});
        EXPECT_EQ(r.exitCode, 0) << text.toStdString();
        EXPECT_EQ(QString::fromStdString(r.out), text);
    }
}

namespace {

// A process that stands for the running launcher; reaped as soon as it ends.
class Victim {
  public:
    Victim() {
        const char* argv[] = {"sleep", "60", nullptr};
        posix_spawnp(&pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
        // A killed child stays a zombie, its pid still in use, until its parent waits for it. The
        // thread does that at once, so the script sees the process vanish as a real launcher
        // would.
        reaper_ = std::thread([this] {
            int status = 0;
            waitpid(pid_, &status, 0);
            ended_ = true;
        });
    }
    // The kill makes waitpid return, so the join does not last for the rest of the 60 seconds. The
    // join must come before the members go, because the thread uses them.
    ~Victim() {
        if (!ended_) {
            kill(pid_, SIGKILL);
        }
        reaper_.join();
    }
    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }

  private:
    pid_t pid_ = -1;
    std::atomic<bool> ended_{false};
    std::thread reaper_;
};

// Polls for at most 200 * 50 ms = 10 seconds, since the started launcher may write its file only
// after the script has returned.
bool waitForFile(const fs::path& file) {
    for (int i = 0; i < 200 && !fs::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fs::exists(file);
}

// Writes to a relative path, so started.txt turns up in the game folder only if the script starts
// the launcher with that as its working directory.
const std::string newLauncher = "#!/bin/sh\necho \"$0\" > started.txt\n";

}  // namespace

TEST(UpdateScript, ReplacesAndStartsWithHostileNames) {
    struct Case {
        std::string name;  // the running launcher's file name
        std::string path;  // the manifest's self path
    };
    // The first case keeps the name, the second moves to another one in a subfolder. Each pwned
    // file is created only if part of a name gets run as a command.
    const std::vector<Case> cases = {
        {"it's $(touch pwned1) `touch pwned2`; touch pwned3 \"q\" *",
         "it's $(touch pwned1) `touch pwned2`; touch pwned3 \"q\" *"},
        {"-rf old\nlauncher", "-sub 'x'/new $(touch pwned4) & touch pwned5;.run"},
    };
    for (const Case& c : cases) {
        TempDir dir("quarnel script");
        // With equal names the old launcher still occupies the path, so the new one waits beside
        // it as .new; otherwise it already lies at its final place.
        const bool sameName = c.name == c.path;
        writeFileBytes(dir / c.name, "old launcher");
        fs::create_directories((dir / c.path).parent_path());
        const fs::path received = sameName ? dir / (c.path + ".new") : dir / c.path;
        writeFileBytes(received, newLauncher);
        fs::permissions(received, fs::perms::owner_all);
        const fs::path script = dir / "update.sh";
        Victim victim;
        writeFileBytes(script, updateScriptText(QString::fromStdString(dir.path().string()),
                                                QString::fromStdString(c.name),
                                                QString::fromStdString(c.path), victim.pid(),
                                                sameName, QString::fromStdString(script.string()))
                                   .toStdString());
        RunOptions options;
        // Starting elsewhere shows that the script does not rely on the caller's working
        // directory.
        options.workDir = "/";
        const RunResult r = runProgram({"/bin/sh", script.string()}, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(waitForFile(dir / "started.txt")) << c.path;
        EXPECT_TRUE(victim.ended());
        EXPECT_FALSE(fs::exists(script));
        EXPECT_FALSE(fs::exists(dir / (c.path + ".new")));
        EXPECT_EQ(readFileBytes(dir / c.path), newLauncher);
        // With equal names this path now holds the new launcher, so only a differing old name must
        // be gone.
        if (!sameName) {
            EXPECT_FALSE(fs::exists(dir / c.name));
        }
        // A stray touch would leave its file in whichever directory was current: the game folder,
        // the script's starting directory or the test's own.
        for (const fs::path& place : {dir.path(), fs::path("/"), fs::current_path()}) {
            for (int i = 1; i <= 5; ++i) {
                EXPECT_FALSE(fs::exists(place / ("pwned" + std::to_string(i)))) << place;
            }
        }
    }
}
