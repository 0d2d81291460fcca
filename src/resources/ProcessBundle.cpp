/*
 * Keeps the process's one bundle in a mutex-guarded slot, filled from the launcher's own file on
 * first use unless setProcessBundle has filled it before.
 */
#include "resources/ProcessBundle.h"

#include "common/AppImagePath.h"

#include <mutex>

namespace quarnel {

namespace {

std::mutex& bundleMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the slot only with bundleMutex held.
std::shared_ptr<const ResourceBundle>& bundleSlot() {
    static std::shared_ptr<const ResourceBundle> slot;
    return slot;
}

}  // namespace

QString launcherExecutablePath() {
    const QString appImage = runningAppImage();
    if (!appImage.isEmpty()) {
        return appImage;
    }
    return QStringLiteral("/proc/self/exe");
}

std::shared_ptr<const ResourceBundle> processBundle() {
    std::lock_guard lock(bundleMutex());
    auto& slot = bundleSlot();
    if (!slot) {
        slot = std::make_shared<const ResourceBundle>(
            ResourceBundle::fromFile(launcherExecutablePath()));
    }
    return slot;
}

// Callers that already hold the previous bundle keep it alive through their shared_ptr; later
// processBundle calls get the new one.
void setProcessBundle(ResourceBundle bundle) {
    std::lock_guard lock(bundleMutex());
    bundleSlot() = std::make_shared<const ResourceBundle>(std::move(bundle));
}

}  // namespace quarnel
