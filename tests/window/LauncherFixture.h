#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/MessageBoxes.h"
#include "common/ProcessControl.h"
#include "engine/ports/QtHandoff.h"
#include "resources/BundleWriter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/RecordingProcessControl.h"
#include "support/TestSupport.h"
#include "ui/TMainForm.h"

namespace quarnel::test {

// Records the addresses handed to QDesktopServices (install it with setUrlHandler).
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> opened;
  public slots:
    void openUrl(const QUrl& url) { opened.push_back(url); }
};

// The settings an operator writes into a launcher with skelder.
struct LauncherSettings {
    std::string server;  // empty: no settings record at all
    std::string gameExe = "Game/quarnel-sample-game";
    std::string shortcut;  // empty: --no-shortcut
    // Further skelder arguments (resources to replace), given with the settings.
    std::vector<std::string> extraSkelder;
    // Resources put in by hand after skelder, which refuses them (an incomplete image pack or
    // string table).
    std::vector<BundleResource> resourcesByHand;
    // The launcher's path is this test program's (so the game path can name a loaded module).
    bool launcherIsThisProcess = false;
};

// A small published game served by PHP's built-in server, shared by the tests of one suite.
class PublishedGame {
  public:
    // `publishArgs`: further quarnel-publish arguments (a label, release notes).
    explicit PublishedGame(const std::vector<std::string>& publishArgs = {});
    const std::filesystem::path& game() const { return game_; }
    std::string url() const { return server_->baseUrl(); }
    // The published folder PHP serves.
    std::filesystem::path serverFolder() const { return dir_ / "server"; }

  private:
    TempDir dir_{"quarnel-window-game"};
    std::filesystem::path game_;
    std::unique_ptr<PhpServer> server_;
};

// The launcher as a player runs it, in this process: a copy of the built quarnel-launcher with
// the settings written by skelder in a temporary game folder (the working folder while the
// windows live), its bundle as the process's resources, and both windows created the way the
// program entry creates them, with recorded message boxes and process ends.
class LauncherFixture {
  public:
    explicit LauncherFixture(const LauncherSettings& settings);
    ~LauncherFixture();
    LauncherFixture(const LauncherFixture&) = delete;
    LauncherFixture& operator=(const LauncherFixture&) = delete;

    // Creates MainForm, runs its FormCreate and shows it, then the same for MainFormFG (unless
    // the background role ended the process).
    void createWindows();
    // Waits for the foreground's job, running its hand-offs meanwhile.
    void waitForJob();

    TMainForm* background() const { return background_.get(); }
    TMainForm* foreground() const { return foreground_.get(); }
    const std::filesystem::path& folder() const { return folder_.path(); }
    QString launcherPath() const;
    // The foreground as drawn now, over transparent black, at `scale` device pixels a pixel (the
    // image's device pixel ratio).
    QImage renderForeground(qreal scale = 1.0) const;

    RecordingMessageBoxes boxes;
    // Records the ends of the process; programs are really started.
    RecordingProcessControl process;

  private:
    TempDir folder_{"quarnel-window"};
    std::filesystem::path savedFolder_;
    QtHandoff handoff_;
    LauncherServices services_;
    std::unique_ptr<TMainForm> background_;
    std::unique_ptr<TMainForm> foreground_;
};

// The built launcher (with its default bundle) and skelder.
std::filesystem::path builtLauncher();

// Waits, running events, until `done` holds; false if it still does not after a generous
// hang guard.
bool processEventsUntil(const std::function<bool()>& done);

}  // namespace quarnel::test
