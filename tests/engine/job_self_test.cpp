// The launcher's own entry: replacement through the sh script (run for real), failures, and the
// terminal updater that leaves it alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "engine/EngineHarness.h"
#include "engine/disk/GameDirectory.h"
#include "engine/job/updateSelf.h"
#include "support/TestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Runs whole update jobs whose manifest carries an entry for the launcher itself and checks what
// becomes of that file. Each run writes a launcher into the harness's game folder, serves a
// temporary folder, and then reads the outcome, the message boxes, the recorded requests and the
// files left on disk. The job ends as SelfReplaced once the script has been started, as SelfFailed
// when the new launcher cannot be fetched, and as Updated when the entry is current, left alone or
// still waiting for its libraries. The onStart hook decides how real the script is: the first test
// executes it, the last one only reports success.
extern char** environ;

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// When run, it writes its own path to started.txt in the working directory, so that file in the
// game folder shows that the new launcher was executed and from where.
const std::string newLauncher = "#!/bin/sh\necho \"$0\" > started.txt\n";
// Left unquoted or put in double quotes, this name would make a shell create pwned1 and pwned2;
// its lone apostrophe would end a single-quoted string early.
const std::string hostileName = "quarnel $(touch pwned1) `touch pwned2`; it's";

// Stands for the running launcher process that the script ends.
class Victim {
  public:
    Victim() {
        const char* argv[] = {"sleep", "60", nullptr};
        // Must fill pid_ before the thread below starts, because that thread reads it.
        posix_spawnp(&pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
        // Waits from the start, so the killed child is reaped at once. Unreaped it would stay a
        // zombie, and kill(pid, 0) would go on reporting it as present.
        reaper_ = std::thread([this] {
            int status = 0;
            waitpid(pid_, &status, 0);
            ended_ = true;
        });
    }
    ~Victim() {
        // Skipped once the child is known to be reaped, as its number may by then belong to
        // another process.
        if (!ended_) {
            kill(pid_, SIGKILL);
        }
        // Comes after the kill, or it would block until the 60 second sleep ran out. Destroying a
        // thread that is still joinable would end the whole test program.
        reaper_.join();
    }
    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }

  private:
    pid_t pid_ = -1;
    // Atomic because the reaper thread sets it while the test's thread reads it.
    std::atomic<bool> ended_{false};
    std::thread reaper_;
};

// Polls up to 200 times with 50 ms between, so it gives up after about 10 seconds. The last check
// catches a file that appeared during the final sleep.
bool waitForFile(const fs::path& file) {
    for (int i = 0; i < 200 && !fs::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fs::exists(file);
}

}  // namespace

TEST(SelfEntry, OutdatedLauncherIsReplacedByTheScript) {
    struct Case {
        std::string launcher;  // the running launcher's file name
        std::string selfPath;  // the manifest's self path
    };
    // The first case replaces the launcher under its own name. The second also renames it and
    // moves it into a subfolder, so the old file has to disappear.
    for (const Case& c : {Case{hostileName, hostileName},
                          Case{"old launcher", "bin\\new launcher $(touch pwned3)"}}) {
        TempDir dir("quarnel-served");
        ServedFile self{.path = c.selfPath, .content = newLauncher};
        writeServerFolder(dir.path(), {{.path = "game.dat", .content = "game"}}, &self);
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        Victim victim;
        h.context.launcherPath = QString::fromStdString((h.game / c.launcher).string());
        h.context.processId = victim.pid();
        // These bytes differ from newLauncher, which is what makes the running launcher outdated.
        writeFileBytes(h.game / c.launcher, "old launcher build");
        fs::create_directories(h.game / "bin");
        std::string rel = c.selfPath;
        // The manifest path may use backslashes while the disk uses slashes: "bin\new launcher" is
        // looked for as "bin/new launcher".
        std::replace(rel.begin(), rel.end(), '\\', '/');
        if (c.launcher != c.selfPath) {
            // A half copy left by an interrupted earlier replacement: never moved into place.
            writeFileBytes(h.game / (rel + ".new"), "half a launcher");
        }
        QStringList started;
        h.process.onStart = [&](const QString& program, const QStringList& args,
                                const QString& cwd) {
            started << program << args << cwd;
            std::vector<std::string> argv = {program.toStdString()};
            for (const QString& a : args) {
                argv.push_back(a.toStdString());
            }
            RunOptions options;
            options.workDir = cwd.toStdString();
            // Runs the script to its end within the job's own call and passes on whether it exited
            // with 0.
            return runProgram(argv, options).exitCode == 0;
        };
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::SelfReplaced) << h.messages.dump();
        EXPECT_EQ(h.process.terminations, 1);
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        const std::string script = (h.game / "update.sh").string();
        // The list grows by program, arguments and folder on every start, so equality also proves
        // a single start, with the script's path as one argument.
        EXPECT_EQ(started, (QStringList{"/bin/sh", QString::fromStdString(script),
                                        QString::fromStdString(h.game.path().string())}));
        // The job ended at once: the game's files were not even looked at.
        const Traffic t = trafficOf(server.requests());
        EXPECT_TRUE(t.batches.empty());
        // The two GETs are the manifest and then the launcher's archive.
        ASSERT_EQ(t.gets.size(), 2u);
        // Compares two yes/no answers: the request holds an encoded slash exactly when the
        // manifest path holds a backslash, so no for the first case and yes for the second.
        EXPECT_EQ(t.gets[1].find("%2F") != std::string::npos,
                  c.selfPath.find('\\') != std::string::npos);

        // The new launcher may still be starting when the script has returned, so its file is
        // polled for before the folder is examined.
        ASSERT_TRUE(waitForFile(h.game / "started.txt"));
        EXPECT_EQ(readFileBytes(h.game / rel), newLauncher);
        EXPECT_FALSE(fs::exists(h.game / (rel + ".new")));
        EXPECT_FALSE(fs::exists(script));
        EXPECT_TRUE(victim.ended());
        if (c.launcher != c.selfPath) {
            EXPECT_FALSE(fs::exists(h.game / c.launcher));
        }
        // Looks both in the game folder, where the script ran, and in the test's own working
        // directory, since a name expanded by a shell could leave its file in either.
        for (int i = 1; i <= 3; ++i) {
            EXPECT_FALSE(fs::exists(h.game / ("pwned" + std::to_string(i))));
            EXPECT_FALSE(fs::exists(fs::current_path() / ("pwned" + std::to_string(i))));
        }
    }
}

TEST(SelfEntry, CurrentLauncherIsLeftAndFailuresNeverStartAScript) {
    TempDir dir("quarnel-served");
    ServedFile self{.path = "quarnel-launcher", .content = newLauncher};
    writeServerFolder(dir.path(), {{.path = "game.dat", .content = "game"}}, &self);

    // The running launcher already matches: nothing fetched for it, the update goes on.
    {
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        writeFileBytes(h.game / "quarnel-launcher", newLauncher);
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        // game.dat is still installed, but it comes in a batch, which is recorded apart from the
        // GETs.
        EXPECT_EQ(trafficOf(server.requests()).gets, (std::vector<std::string>{"/files.xml"}));
        EXPECT_EQ(readFileBytes(h.game / "game.dat"), "game");
    }
    // The download fails, breaks off or brings something else: "Unable to download..." and no
    // script, and nothing of the copy is left.
    enum class Serve { NotFound, CutShort, Garbled };
    for (const Serve serve : {Serve::NotFound, Serve::CutShort, Serve::Garbled}) {
        SCOPED_TRACE(static_cast<int>(serve));
        const bool garbled = serve == Serve::Garbled;
        FaultServer server([&](const HttpRequest& r) {
            // Only the launcher's archive is disturbed; the manifest has to arrive intact for the
            // job to get as far as the self entry.
            if (r.target != "/quarnel-launcher.bz2") {
                return serveFolder(dir.path(), r);
            }
            switch (serve) {
                case Serve::NotFound:
                    return Reply::notFound();
                case Serve::CutShort: {
                    Reply reply = serveFolder(dir.path(), r);
                    // Sends half of the real archive and then closes the connection.
                    reply.after(reply.body().size() / 2, Fault::Close);
                    return reply;
                }
                case Serve::Garbled:
                    break;
            }
            // A sound archive of another file: it unpacks without an error, so only the digest can
            // tell that it is not the launcher.
            return Reply::ok(readFileBytes(dir / "game.dat.bz2"));
        });
        EngineHarness h;
        writeFileBytes(h.game / "quarnel-launcher", "old");
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::SelfFailed);
        // The failed digest fails straight away: its notice, then "Unable to download...", and
        // no box in between.
        ASSERT_EQ(h.messages.boxes.size(), garbled ? 2u : 1u) << h.messages.dump();
        // The last box is the closing notice in each case; for the garbled archive the digest
        // notice stands before it.
        const QString text = h.messages.boxes.back().text;
        switch (serve) {
            case Serve::NotFound:
                EXPECT_EQ(text, QStringLiteral("quarnel-launcher could not be downloaded: the "
                                               "server answered HTTP 404 Not Found. Try again "
                                               "later."));
                EXPECT_TRUE(h.failureDetail.endsWith(QStringLiteral("HTTP 404 Not Found")))
                    << h.failureDetail.toStdString();
                break;
            case Serve::CutShort:
                EXPECT_TRUE(
                    text.startsWith(QStringLiteral("The download of quarnel-launcher broke off (")))
                    << text.toStdString();
                break;
            case Serve::Garbled:
                EXPECT_EQ(text, QStringLiteral("quarnel-launcher"));
                EXPECT_EQ(h.messages.boxes.front().text, QStringLiteral("Hashes mismatch!"));
                break;
        }
        EXPECT_EQ(h.messages.boxes.back().caption, QStringLiteral("Unable to download..."));
        EXPECT_EQ(h.display.statusTag, 3);
        EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
        // Ending the launcher without a script to bring it back would leave the player with
        // nothing running.
        EXPECT_EQ(h.process.terminations, 0);
        EXPECT_FALSE(fs::exists(h.game / "update.sh"));
        EXPECT_FALSE(fs::exists(h.game / "quarnel-launcher.new"));
        EXPECT_EQ(readFileBytes(h.game / "quarnel-launcher"), "old");
        // A failed self entry stops the job before the game's own files are fetched.
        EXPECT_FALSE(fs::exists(h.game / "game.dat"));
        EXPECT_EQ(h.display.buttons.back(), true);
        // Temporary names are recognised by their pattern, as the exact name is not known here.
        // The top folder is enough because the launcher's path has no subfolder.
        for (const auto& e : fs::directory_iterator(h.game.path())) {
            EXPECT_FALSE(GameDirectory::isTempName(e.path().filename().string())) << e.path();
        }
    }
    // A front end that is not the launcher is told about the entry and leaves it alone.
    {
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        QStringList noticed;
        h.context.replaceSelf = false;
        h.context.selfEntryNotice = [&](const File& entry) { noticed << entry.path; };
        writeFileBytes(h.game / "quarnel-launcher", "old");
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
        // Equality also shows that the notice came exactly once.
        EXPECT_EQ(noticed, QStringList{"quarnel-launcher"});
        EXPECT_EQ(readFileBytes(h.game / "quarnel-launcher"), "old");
        EXPECT_EQ(readFileBytes(h.game / "game.dat"), "game");
    }
}

TEST(SelfEntry, ALauncherWithLibrariesWaitsUntilTheyAreAllThere) {
    TempDir dir("quarnel-served");
    // The libs value names a folder; the launcher is held back while manifest entries under it are
    // missing from the game folder.
    ServedFile self{.path = "quarnel-launcher", .content = newLauncher, .libs = "libs/qt9"};
    writeServerFolder(dir.path(),
                      {{.path = "game.dat", .content = "game"},
                       {.path = "libs\\qt9\\libQt9Core.so.9", .content = "core"},
                       {.path = "libs/qt9/plugins/platforms/libqxcb.so", .content = "xcb"}},
                      &self);
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EngineHarness h;
    writeFileBytes(h.game / "quarnel-launcher", "old launcher build");
    // A library of the folder already there is not enough.
    fs::create_directories(h.game / "libs/qt9");
    // One of the two libraries is present with the right content, so the platform plugin alone
    // keeps the launcher waiting.
    writeFileBytes(h.game / "libs/qt9/libQt9Core.so.9", "core");
    // Reports a successful start without running anything, so no process is ended and update.sh
    // stays for the last check.
    h.process.onStart = [](const QString&, const QStringList&, const QString&) { return true; };

    // First run: the new launcher waits; the job fetches the game and the libraries.
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    EXPECT_EQ(h.process.terminations, 0);
    EXPECT_FALSE(fs::exists(h.game / "update.sh"));
    EXPECT_EQ(readFileBytes(h.game / "quarnel-launcher"), "old launcher build");
    EXPECT_EQ(readFileBytes(h.game / "libs/qt9/plugins/platforms/libqxcb.so"), "xcb");
    EXPECT_EQ(readFileBytes(h.game / "game.dat"), "game");
    const auto gets = trafficOf(server.requests()).gets;
    // Counted before the second run, which does fetch this archive from the same recording server.
    EXPECT_EQ(std::count(gets.begin(), gets.end(), "/quarnel-launcher.bz2"), 0);

    // Next start: every library is there, so the launcher is replaced.
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::SelfReplaced) << h.messages.dump();
    // The harness is shared by both runs and its count was 0 after the first, so this one belongs
    // to the second.
    EXPECT_EQ(h.process.terminations, 1);
    EXPECT_TRUE(fs::exists(h.game / "update.sh"));
}
