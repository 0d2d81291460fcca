// The built quarnel-launcher as a program on a real X server (Xvfb), driven with xdotool.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <memory>

#include "support/FaultServer.h"
#include "support/QProcessReport.h"
#include "window/LauncherFixture.h"
#include "window/PrivateBus.h"
#include "window/X11Desktop.h"

namespace quarnel::test {
namespace {

bool haveX11Tools() {
    return X11Desktop::unavailable().empty();
}

// xdotool's output; an empty text when it fails or finds nothing.
QString xdotool(const QStringList& arguments, int timeoutMs = 30000) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    const ProcessEnd end = finishProcess(process, timeoutMs);
    return end.exitCode == 0 ? QString::fromUtf8(end.out).trimmed() : QString();
}

// A copy of the built launcher in a temporary game folder, started from another folder.
class LauncherProgram {
  public:
    // `bus`: the session bus the launcher gets; none when empty.
    explicit LauncherProgram(const std::vector<std::string>& skelderArguments,
                             const QString& bus = QString()) {
        std::filesystem::copy_file(builtLauncher(), folder_ / "quarnel-launcher");
        if (!skelderArguments.empty()) {
            std::vector<std::string> argv = {programPath("skelder").string(),
                                             (folder_ / "quarnel-launcher").string()};
            argv.insert(argv.end(), skelderArguments.begin(), skelderArguments.end());
            const RunResult written = runProgram(argv);
            EXPECT_EQ(written.exitCode, 0) << written.err;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home_.path().string()));
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        if (!bus.isEmpty()) {
            environment.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        }
        start(process_, environment);
    }
    // Starts the same launcher once more, as a player would, and gives its exit code; -1 if it
    // still runs after the hang guard.
    int startAgain() {
        QProcess again;
        start(again, process_.processEnvironment());
        if (!again.waitForFinished(30000)) {
            again.kill();
            again.waitForFinished(10000);
            return -1;
        }
        return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -2;
    }
    bool running() const { return process_.state() == QProcess::Running; }
    ~LauncherProgram() {
        if (!ended_) {
            process_.kill();
            finishProcess(process_, 10000);
        }
    }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // The exit code once the program has ended; -1 if it still runs after the hang guard.
    int exitCode() {
        const ProcessEnd end = finishProcess(process_, 60000);
        ended_ = true;
        if (!end.finished) {
            return -1;
        }
        return end.exitCode == -1 ? -2 : end.exitCode;
    }

  private:
    void start(QProcess& process, const QProcessEnvironment& environment) {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory("/");  // the launcher changes to its own folder
        process.start(QString::fromStdString((folder_ / "quarnel-launcher").string()), {});
        EXPECT_TRUE(process.waitForStarted(10000));
    }

    TempDir folder_{"quarnel-program"};
    TempDir home_{"quarnel-program-home"};
    QProcess process_;
    bool ended_ = false;
};

TEST(LauncherProgram, WithoutSettingsOnlyTheBoxShowsAndTheExitCodeIsOne) {
    if (!haveX11Tools()) {
        GTEST_SKIP() << X11Desktop::unavailable();
    }
    LauncherProgram launcher({});
    const QString box = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Error$"});
    ASSERT_FALSE(box.isEmpty()) << "no box captioned Error appeared";
    EXPECT_TRUE(xdotool({"search", "--onlyvisible", "--name", "^Quarnel$"}).isEmpty())
        << "a launcher window is visible";
    xdotool({"windowfocus", "--sync", box.section('\n', 0, 0), "key", "Return"});
    EXPECT_EQ(launcher.exitCode(), 1);
}

// Every request of the launcher names it and the version --version prints, so that an operator
// can tell launcher versions apart in the server's log.
TEST(LauncherProgram, EveryRequestNamesTheLauncherAndTheVersionItPrints) {
    if (!haveX11Tools()) {
        GTEST_SKIP() << X11Desktop::unavailable();
    }
    const RunResult printed = runProgram({builtLauncher().string(), "--version"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    const std::string name = "quarnel-launcher ";
    ASSERT_TRUE(printed.out.starts_with(name) && printed.out.ends_with("\n")) << printed.out;
    const std::string version =
        printed.out.substr(name.size(), printed.out.size() - name.size() - 1);
    ASSERT_FALSE(version.empty());

    PublishedGame game;
    FaultServer server([&](const HttpRequest& r) { return serveFolder(game.serverFolder(), r); });
    LauncherProgram launcher(
        {"--server", server.baseUrl(), "--game-exe", "Game/quarnel-sample-game", "--no-shortcut"});
    ASSERT_TRUE(processEventsUntil(
        [&] { return std::filesystem::exists(launcher.folder() / "data.dat"); }));
    EXPECT_EQ(folderDigests(launcher.folder() / "Game"), folderDigests(game.game() / "Game"));

    const std::vector<HttpRequest> requests = server.requests();
    bool list = false, batch = false;
    for (const HttpRequest& r : requests) {
        EXPECT_EQ(r.header("User-Agent"), "quarnel-launcher/" + version)
            << r.method << " " << r.target;
        list = list || r.target == "/files.xml";
        batch = batch || (r.method == "POST" && r.target.ends_with("/download.php"));
    }
    EXPECT_TRUE(list && batch) << requests.size() << " requests";
}

TEST(LauncherProgram, UpdatesItsOwnFolderAndPlayStartsTheGame) {
    if (!haveX11Tools()) {
        GTEST_SKIP() << X11Desktop::unavailable();
    }
    PublishedGame game;
    LauncherProgram launcher(
        {"--server", game.url(), "--game-exe", "Game/quarnel-sample-game", "--no-shortcut"});
    const std::filesystem::path stamp = launcher.folder() / "data.dat";
    ASSERT_TRUE(processEventsUntil([&] { return std::filesystem::exists(stamp); }));
    EXPECT_EQ(folderDigests(launcher.folder() / "Game"), folderDigests(game.game() / "Game"));

    // Play (146 x 109 at 618,458 of the window) is enabled at the end of the job.
    const QString window =
        xdotool({"search", "--sync", "--onlyvisible", "--name", "^Quarnel$"}).section('\n', 0, 0);
    const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
    int x = 0, y = 0;
    for (const QString& line : geometry.split('\n')) {
        if (line.startsWith("X="))
            x = line.mid(2).toInt();
        if (line.startsWith("Y="))
            y = line.mid(2).toInt();
    }
    const std::filesystem::path started = launcher.folder() / "Game" / "started";
    for (int attempt = 0; attempt < 300 && !std::filesystem::exists(started); ++attempt) {
        // Until the job's end has enabled the button, a click does nothing.
        xdotool({"mousemove", QString::number(x + 691), QString::number(y + 512), "click", "1"});
        processEventsUntil([&] { return true; });
        QThread::msleep(200);
    }
    EXPECT_TRUE(processEventsUntil([&] { return std::filesystem::exists(started); }));
    EXPECT_EQ(launcher.exitCode(), 0);
}

// A second launcher of the same game raises the first and ends at once: one window, one update.
TEST(LauncherProgram, ASecondLauncherOfTheGameRaisesTheFirstAndEnds) {
    if (!haveX11Tools()) {
        GTEST_SKIP() << X11Desktop::unavailable();
    }
    PrivateBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "dbus-daemon did not start; scripts/install-deps installs dbus";
    }
    PublishedGame game;
    LauncherProgram launcher(
        {"--server", game.url(), "--game-exe", "Game/quarnel-sample-game", "--no-shortcut"},
        bus.address());
    const QString first = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Quarnel$"});
    ASSERT_FALSE(first.isEmpty()) << "the first launcher shows no window";
    const int windows = static_cast<int>(first.split('\n').size());
    EXPECT_EQ(launcher.startAgain(), 0);
    EXPECT_TRUE(launcher.running());
    EXPECT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Quarnel$"}).split('\n').size(),
              windows)
        << "the second launcher opened windows of its own";
}

}  // namespace
}  // namespace quarnel::test
