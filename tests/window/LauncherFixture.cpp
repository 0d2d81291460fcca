/*
 * Sets up the surroundings in which the window tests run the launcher inside the test process. A
 * sample game is published and served from a temporary folder, while a copy of the built launcher
 * receives settings and resources and becomes the bundle the windows read. Constructing the
 * fixture prepares files, globals and services; createWindows() must follow, and waitForJob()
 * before a test looks at finished work. The working folder, the process bundle, AppSettings, the
 * message box hooks and the two form pointers are process-wide, so two fixtures must not live at
 * once.
 */
#include "window/LauncherFixture.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <stdexcept>

#include "engine/job/TDownloaderThread.h"
#include "resources/AppSettings.h"
#include "resources/BundleWriter.h"
#include "resources/ProcessBundle.h"
#include "resources/ResourceBundle.h"
#include "resources/ResourceMessages.h"
#include "resources/SettingsRecord.h"
#include "resources/UpdateChannelResource.h"
#include "resources/UpdateKeyResource.h"
#include "ui/LauncherMain.h"
#include "ui/TImgBtn.h"

namespace quarnel::test {

std::filesystem::path builtLauncher() {
    return QUARNEL_LAUNCHER_PATH;
}

bool processEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer guard;
    guard.start();
    // done() is asked before the clock and before events run, so a condition that already holds
    // returns true without handling an event.
    while (!done()) {
        if (guard.elapsed() > 60000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

PublishedGame::PublishedGame(const std::vector<std::string>& publishArgs) {
    game_ = dir_ / "game";
    // The script writes its marker beside itself, so Game/started proves that the game really ran.
    std::vector<GameFile> files = {
        {"Game/quarnel-sample-game", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n"},
        {"Game/data/castle.pak", std::string(300000, 'c')},
        {"Game/data/moon & stars.txt", "a night scene\n"},
        {"Game/config/keys.cfg", "jump=space\n"},
    };
    for (int i = 0; i < 12; ++i) {
        files.push_back({"Game/maps/map" + std::to_string(i) + ".dat", std::string(5000 + i, 'm')});
    }
    writeGameFolder(game_, files);
    // Sets the execute bit before publishing; the mode is replaced, so group and others get no
    // access.
    std::filesystem::permissions(game_ / "Game/quarnel-sample-game",
                                 std::filesystem::perms::owner_all);
    const RunResult published = publishGame(game_, dir_ / "server", publishArgs);
    if (published.exitCode != 0) {
        throw std::runtime_error("quarnel-publish failed: " + published.out + published.err);
    }
    server_ = std::make_unique<PhpServer>(dir_ / "server");
}

LauncherFixture::LauncherFixture(const LauncherSettings& settings) {
    const std::filesystem::path copy = folder_ / "quarnel-launcher";
    std::filesystem::copy_file(builtLauncher(), copy);
    // An address without a final slash takes this branch, which uses neither shortcut nor
    // extraSkelder; an empty address leaves the copy without a settings record.
    if (!settings.server.empty() && !settings.server.ends_with('/')) {
        // skelder refuses such an address; an operator could still write it by other means.
        SettingsFields fields;
        fields.serverAddress = QString::fromStdString(settings.server);
        fields.gameExecutable = QString::fromStdString(settings.gameExe);
        fields.skipShortcut = QStringLiteral("1");
        fields.reservedFlag = QStringLiteral("0");
        const QString path = QString::fromStdString(copy.string());
        writeBundle(path, path,
                    {BundleResource::withId(kSettingsResourceId, buildSettingsRecord(fields))});
    } else if (!settings.server.empty()) {
        std::vector<std::string> argv = {programPath("skelder").string(),
                                         copy.string(),
                                         "--server",
                                         settings.server,
                                         "--game-exe",
                                         settings.gameExe};
        if (settings.shortcut.empty()) {
            argv.push_back("--no-shortcut");
        } else {
            argv.push_back("--shortcut");
            argv.push_back(settings.shortcut);
        }
        argv.insert(argv.end(), settings.extraSkelder.begin(), settings.extraSkelder.end());
        const RunResult written = runProgram(argv);
        // Nothing process-wide has changed yet, which matters because a throwing constructor gets
        // no destructor call.
        if (written.exitCode != 0) {
            throw std::runtime_error("skelder failed: " + written.out + written.err);
        }
    }
    if (!settings.resourcesByHand.empty()) {
        const QString path = QString::fromStdString(copy.string());
        writeBundle(path, path, settings.resourcesByHand);
    }
    // Read after the last write to the copy, so resources put in by hand are included.
    setProcessBundle(ResourceBundle::fromFile(QString::fromStdString(copy.string())));
    AppSettings = Settings();
    setResourceMessageBoxes(&boxes);
    TImgBtn::setMessageBoxes(&boxes);

    process.startsPrograms = true;
    // Windows and engine share one recorder of each kind, so a test finds both sides' boxes and
    // exits in one list.
    services_.messages = &boxes;
    services_.process = &process;
    services_.engine.handoff = &handoff_;
    services_.engine.messages = &boxes;
    services_.engine.process = &process;
    services_.engine.launcherPath =
        settings.launcherIsThisProcess ? QCoreApplication::applicationFilePath() : launcherPath();
    services_.engine.gameFolder = QString::fromStdString(folder_.path().string());
    // As the program entry does: an operator's key in the bundle makes every list be checked,
    // and a channel set by skelder is followed.
    services_.engine.updateKey = loadUpdateKeyText(*processBundle());
    services_.engine.launcherChannel = loadUpdateChannel(*processBundle());

    // The launcher works in its own folder.
    savedFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
}

LauncherFixture::~LauncherFixture() {
    // The windows go while the services and recorders they use still exist, and the working folder
    // is left before the temporary folder's member is destroyed.
    foreground_.reset();
    background_.reset();
    MainForm = nullptr;
    MainFormFG = nullptr;
    std::filesystem::current_path(savedFolder_);
    setResourceMessageBoxes(nullptr);
    TImgBtn::setMessageBoxes(nullptr);
    setProcessBundle(ResourceBundle());
    AppSettings = Settings();
}

QString LauncherFixture::launcherPath() const {
    return QString::fromStdString((folder_.path() / "quarnel-launcher").string());
}

void LauncherFixture::createWindows() {
    background_ = std::make_unique<TMainForm>(services_);
    MainForm = background_.get();
    MainForm->FormCreate();
    // A recorded exit returns here instead of ending the process, so it has to be checked;
    // foreground() then stays null.
    if (!process.exits.empty()) {
        return;  // the background role ended the process
    }
    showCentred(MainForm);
    foreground_ = std::make_unique<TMainForm>(services_);
    MainFormFG = foreground_.get();
    MainFormFG->FormCreate();
    showCentred(MainFormFG);
}

void LauncherFixture::waitForJob() {
    if (foreground_ && foreground_->job()) {
        foreground_->job()->wait();
    }
}

QImage LauncherFixture::renderForeground(qreal scale) const {
    QImage image((QSizeF(foreground_->size()) * scale).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, and what lies outside the region is not drawn.
    image.fill(Qt::transparent);
    // render() draws the part inside the window's region, its bounding rectangle's corner at the
    // offset given.
    QRegion shown(foreground_->rect());
    // An empty mask means that none was set, so the whole window is drawn.
    if (!foreground_->mask().isEmpty()) {
        shown &= foreground_->mask();
    }
    // DrawChildren without DrawWindowBackground leaves places nobody painted transparent.
    foreground_->render(&image, shown.boundingRect().topLeft(), shown, QWidget::DrawChildren);
    return image;
}

}  // namespace quarnel::test
