#include "ui/LauncherMain.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "common/ProgramVersion.h"
#include "engine/failure/failureBoxes.h"
#include "engine/ports/QtHandoff.h"
#include "resources/AppSettings.h"
#include "resources/MirrorsResource.h"
#include "resources/ProcessBundle.h"
#include "resources/ResourceMessages.h"
#include "resources/UpdateChannelResource.h"
#include "resources/UpdateKeyResource.h"
#include "ui/LauncherBranding.h"
#include "ui/LauncherConf.h"
#include "ui/LauncherProcessControl.h"
#include "ui/QtMessageBoxes.h"
#include "ui/SingleLauncher.h"
#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"
#include "ui/UnityTaskbar.h"

namespace quarnel {

namespace {

// Without a configured shortcut name the result is "quarnel-launcher.desktop".
QString desktopIdOfShortcut() {
    const QString name = AppSettings.shortcutName.isEmpty() ? QStringLiteral("quarnel-launcher")
                                                            : AppSettings.shortcutName;
    return name + QStringLiteral(".desktop");
}

}  // namespace

// Centres within the available area, which leaves out panels and docks. The move comes before
// show, so the window does not first appear elsewhere; with no screen it is shown where it is.
void showCentred(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
}

// Links are resolved first, so a launcher started through a symbolic link enters the folder of the
// real file. On failure the reason is in errno for the caller; it is set by hand here because an
// empty canonical path carries no error code.
bool changeToOwnFolder(const QString& executable) {
    const QString resolved = QFileInfo(executable).canonicalFilePath();
    if (resolved.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const QByteArray folder = QFileInfo(resolved).absolutePath().toLocal8Bit();
    return ::chdir(folder.constData()) == 0;
}

// A platform chosen by the user wins. Otherwise X11 is forced only in a Wayland session that also
// offers an X display, since without DISPLAY the xcb platform would have nothing to connect to.
bool shouldForceX11() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return false;
    }
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland");
    return wayland && !qEnvironmentVariableIsEmpty("DISPLAY");
}

int runLauncher(int argc, char** argv) {
    // The version its requests name (User-Agent), for the operator comparing server logs; no
    // window, no folder change.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quarnel-launcher %s\n", programVersion());
        return 0;
    }
    // Manifest paths, data.dat and the game are all relative to the launcher's folder.
    const QString executable = launcherExecutablePath();
    if (!changeToOwnFolder(executable)) {
        std::fprintf(stderr, "quarnel-launcher: cannot change to the folder of %s: %s\n",
                     executable.toLocal8Bit().constData(), std::strerror(errno));
        return 1;
    }
    // Only X11 lets a program place its two windows. The platform goes to Qt as an argument, so
    // the game started later inherits nothing of it.
    std::vector<char*> arguments(argv, argv + argc);
    char platformOption[] = "-platform";
    char platformName[] = "xcb";
    if (shouldForceX11()) {
        arguments.push_back(platformOption);
        arguments.push_back(platformName);
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(count, arguments.data());
    app.setQuitOnLastWindowClosed(false);

    QtHandoff handoff;
    QtMessageBoxes boxes;
    LauncherProcessControl process;
    setResourceMessageBoxes(&boxes);
    TImgBtn::setMessageBoxes(&boxes);

    LauncherServices services;
    services.messages = &boxes;
    services.process = &process;
    services.engine.handoff = &handoff;
    services.engine.messages = &boxes;
    services.engine.process = &process;
    services.engine.userAgent = userAgentOf("quarnel-launcher");
    // A launcher that carries the operator's public key reads only update lists signed by it.
    services.engine.updateKey = loadUpdateKeyText(*processBundle());
    // The channel the operator set with skelder --channel (a player's choice goes before it).
    services.engine.launcherChannel = loadUpdateChannel(*processBundle());
    services.mirrors = loadMirrors(*processBundle());
    // The player's bandwidth cap, if the player set one.
    services.engine.maxReceiveRate = readLauncherConf(launcherConfPath(QDir::homePath())).limitRate;
    services.createTaskbar = [] { return createUnityTaskbar(desktopIdOfShortcut()); };

    // A second launcher of this game raises the first and ends.
    SingleLauncher single([] {
        for (TMainForm* window : {MainForm, MainFormFG}) {
            if (window == nullptr) {
                continue;
            }
            if (window->isMinimized()) {
                window->showNormal();
            }
            window->raise();
        }
        if (MainForm != nullptr) {
            MainForm->activateWindow();
        }
    });
    if (!single.claim(QDir::currentPath())) {
        return 0;
    }

    // The windows outlive a failure of the start-up until it is shown in the player's language.
    std::unique_ptr<TMainForm> background;
    std::unique_ptr<TMainForm> foreground;
    try {
        background = std::make_unique<TMainForm>(services);
        MainForm = background.get();
        QObject::connect(MainForm, &TMainForm::mainWindowClosed, &app, &QCoreApplication::quit);
        MainForm->FormCreate();
        if (!AppSettings.skipShortcut && !AppSettings.shortcutName.isEmpty()) {
            QGuiApplication::setDesktopFileName(AppSettings.shortcutName);
        }
        showCentred(MainForm);

        foreground = std::make_unique<TMainForm>(services);
        MainFormFG = foreground.get();
        MainFormFG->FormCreate();
        showCentred(MainFormFG);

        QApplication::exec();
    } catch (...) {
        const Failure failure = Failure::unexpected(std::current_exception());
        const TMainForm* window = foreground ? foreground.get() : background.get();
        if (window) {
            window->showFailure(failure);
        } else {
            showFailure(failure, boxes, nullptr, launcherBranding().windowTitle);
        }
    }
    // The foreground first: freeing it waits for its job.
    foreground.reset();
    background.reset();
    setResourceMessageBoxes(nullptr);
    TImgBtn::setMessageBoxes(nullptr);
    return 0;
}

}  // namespace quarnel
