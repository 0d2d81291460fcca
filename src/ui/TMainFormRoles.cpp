// The two creation roles of the launcher window, with the foreground's region and hit mask.
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <cmath>

#include "common/ProcessControl.h"
#include "engine/job/TDownloaderThread.h"
#include "engine/ports/Taskbar.h"
#include "resources/AppSettings.h"
#include "resources/LoadStartupConfiguration.h"
#include "resources/ProcessBundle.h"
#include "resources/RegisterLanguageFonts.h"
#include "resources/ScaledPictures.h"
#include "ui/ColourKeyOverlay.h"
#include "ui/CreateDesktopIcon.h"
#include "ui/HitMask.h"
#include "ui/LauncherBranding.h"
#include "ui/LayoutPictures.h"
#include "ui/Premultiply.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"
#include "ui/WindowDisplay.h"
#include "ui/WindowRegion.h"
#include "ui/X11Window.h"

namespace quarnel {

namespace {

constexpr std::uint16_t imagePackResource = 1;
constexpr std::uint16_t imagePack2xResource = 2;
constexpr std::int32_t backgroundPicture = -1;

QString folderOf(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

}  // namespace

void TMainForm::BackgroundRole() {
    if (!LoadStartupConfiguration()) {
        services_.process->exitProcess(1);
        return;
    }
    const QString launcher = services_.engine.launcherPath;
    if (!AppSettings.skipShortcut) {
        CreateDesktopIcon(launcher, AppSettings.shortcutName, folderOf(launcher),
                          launcherBranding().shortcutComment, launcherIconPng());
    }
    // The taskbar and the window switcher show the bundle's icon, also without a desktop entry.
    if (const QImage icon = QImage::fromData(launcherIconPng()); !icon.isNull()) {
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    }
    imagePack_.LoadFromResource(imagePackResource);
    QImage picture;
    imagePack_.GetImage(backgroundPicture, picture);
    setFixedSize(picture.size());
    layered_ = premultiplyPicture(picture);
    if (qGuiApp->devicePixelRatio() > 1.0) {
        imagePack2x_.TryLoadFromBytes(processBundle()->loadId(imagePack2xResource));
        QImage sharp;
        buttonPicture(backgroundPicture, sharp);
        if (sharp.devicePixelRatio() == scaled::kScale) {
            layered2x_ = premultiplyPicture(sharp);
            layered2x_.setDevicePixelRatio(scaled::kScale);
        }
    }
    // Fully transparent points are no part of the window: the pointer falls through them, and
    // where no compositor draws alpha the outline still shows.
    region_ = regionFromMask(opaquePixels(layered_));
    deviceRegionScale_ = 0;
    setMask(region_);
    // The background window keeps no controls.
    for (auto control = controls_.rbegin(); control != controls_.rend(); ++control) {
        delete *control;
    }
    controls_.clear();
    background = downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = nullptr;
    file_progress = total_progress = nullptr;
    CloseBtn = CancelBtn = MinBtn = WebsiteBtn = ForumBtn = FbBtn = CpBtn = nullptr;
    engBtn = secondlangBtn = StartBtn = FullCheckBtn = nullptr;
    Panel1 = nullptr;
    update();
}

void TMainForm::ForegroundRole() {
    imagePack_.LoadFromResource(imagePackResource);
    if (qGuiApp->devicePixelRatio() > 1.0) {
        // Optional: a bundle without it shows the 1x pictures spread over the device pixels.
        imagePack2x_.TryLoadFromBytes(processBundle()->loadId(imagePack2xResource));
    }
    RegisterLanguageFonts();
    ApplyLanguage(QString());
    buildRegion();
    setMask(region_);
    // Pure white is keyed out: not drawn, and a press there goes to the window beneath.
    colourKey_ = new ColourKeyOverlay(this);
    colourKey_->setGeometry(rect());
    colourKey_->raise();
    shown_ = region_;
    connect(colourKey_, &ColourKeyOverlay::shownChanged, this, &TMainForm::scheduleShapes);
    if (services_.createTaskbar) {
        taskbarOwner_ = services_.createTaskbar();
    }
    taskbarList = taskbarOwner_.get();
    if (taskbarList != nullptr) {
        taskbarList->setProgressState(TaskbarState::None);
    }
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    buildHitMask();
    display_ = std::make_unique<WindowDisplay>(*this);
    startJob(false);
}

void TMainForm::buildRegion() {
    imagePack_.LoadFromResource(imagePackResource);
    QImage picture;
    imagePack_.GetImage(backgroundPicture, picture);
    // Beneath the controls the picture is drawn as the background window draws it: the one drawn
    // at 2x on a screen that scales by 2 where there is one, else at the screen's scale, smoothly.
    QImage sharp;
    buttonPicture(backgroundPicture, sharp);
    const qreal scale = windowScale(this);
    QImage shown = scale == sharp.devicePixelRatio() ? sharp
                   : scale == 1.0                    ? picture
                                  : picture.scaled((QSizeF(picture.size()) * scale).toSize(),
                                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(scale);
    background->setPixmap(QPixmap::fromImage(shown));
    background->resize(picture.size());

    regionParts_.clear();
    for (QWidget* control : controls_) {
        if (control->isHidden() || control == background) {
            continue;
        }
        RegionPart part{control->geometry(), {}};
        if (const auto* button = qobject_cast<const TImgBtn*>(control)) {
            part.picture = button->Picture();
        }
        regionParts_.push_back(std::move(part));
    }
    regionPanel_ = Panel1->geometry();
    region_ = regionFromMask(buildRegionMask(size(), regionPanel_, regionParts_));
    deviceRegionScale_ = 0;
}

const QRegion& TMainForm::deviceRegion(qreal scale) {
    if (deviceRegionScale_ == scale) {
        return deviceRegion_;
    }
    deviceRegionScale_ = scale;
    const bool whole = scale > 1.0 && scale == std::floor(scale);
    if (role_ == WindowRole::Background && !layered2x_.isNull() &&
        scale == layered2x_.devicePixelRatio()) {
        // The edge of the picture drawn at 2x, one of its pixels to one of the screen's.
        deviceRegion_ = regionFromMask(opaquePixels(layered2x_));
    } else if (role_ == WindowRole::Foreground && whole) {
        deviceRegion_ = regionFromMask(
            buildRegionMask(size(), regionPanel_, regionParts_, static_cast<int>(scale)));
    } else {
        deviceRegion_ = toDeviceRegion(region_, scale);
    }
    return deviceRegion_;
}

void TMainForm::buildHitMask() {
    std::vector<QRect> areas;
    for (QWidget* control : controls_) {
        if (!control->isHidden() && Tag(control) != 0 && !qobject_cast<TImgBtn*>(control)) {
            areas.push_back(control->geometry());
        }
    }
    if (notesPanel_ != nullptr) {
        areas.push_back(notesPanel_->geometry());
    }
    // At the screen's scale where it is a whole one, so that a drag area ends on the device
    // pixel where the control does.
    const qreal scale = windowScale(this);
    hitMask_ = quarnel::buildHitMask(
        size(), areas, scale >= 1.0 && scale == std::floor(scale) ? static_cast<int>(scale) : 1);
}

EngineContext TMainForm::jobContext() const {
    EngineContext context = services_.engine;
    context.messages = services_.messages;
    context.process = services_.process;
    context.stop = &stopJob_;
    context.title = windowTitle();  // the launcher's branded title
    return context;
}

void TMainForm::startJob(bool fullCheck) {
    DownloadSettings settings;
    settings.address = AppSettings.serverAddress;
    settings.mirrors = services_.mirrors;
    settings.gameExe = AppSettings.gameExecutable;
    settings.fullCheck = fullCheck;
    settings.display = display_.get();
    settings.texts = &languageList_;
    stopJob_ = false;
    EngineContext context = jobContext();
    context.releaseNotes = [this](const ReleaseNotes& notes) { showReleaseNotes(notes); };
    auto next =
        std::make_unique<TDownloaderThread>(settings, &AppSettings.stamp, &taskbarList, context);
    // Replacing the job frees the previous one; it has ended, since only its end enables the
    // buttons that start a new one.
    job_ = std::move(next);
    job_->start();
}

}  // namespace quarnel
