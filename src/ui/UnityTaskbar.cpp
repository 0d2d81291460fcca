/*
 * Turns job progress into D-Bus signals for the desktop's launcher entry. Both setters compare the
 * request with the visibility and step sent last and call send() only on a difference; send()
 * stores the new pair as it emits, so the next comparison is made against it. createUnityTaskbar()
 * hands out an instance only when the session bus connection stands.
 */
#include "ui/UnityTaskbar.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace quarnel {

namespace {

const QString entryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

}  // namespace

UnityTaskbar::UnityTaskbar(QDBusConnection bus, QString desktopId)
    : bus_(std::move(bus)), desktopId_(std::move(desktopId)) {}

QString UnityTaskbar::applicationUri() const {
    return QStringLiteral("application://") + desktopId_;
}

void UnityTaskbar::setProgressValue(std::uint64_t completed, std::uint64_t total) {
    const double fraction =
        total == 0
            ? 0.0
            : std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0);
    // Rounding down keeps the last step for the end: 999 of 1000 gives 199.8 and so step 199, 1000
    // of 1000 gives 200. An empty visible_ also differs from true, so the first value goes out
    // whatever its step.
    const int step = static_cast<int>(std::floor(fraction * steps));
    if (visible_ != true || step != step_) {
        send(true, step);
    }
}

void UnityTaskbar::setProgressState(TaskbarState state) {
    const bool visible = state == TaskbarState::Normal;
    if (visible_ != visible) {
        // step_ is -1 until something has been sent; the maximum with 0 keeps that marker out of
        // the signal.
        send(visible, std::max(step_, 0));
    }
}

void UnityTaskbar::send(bool visible, int step) {
    visible_ = visible;
    step_ = step;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(applicationUri())),
        entryInterface, QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), static_cast<double>(step) / steps);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << applicationUri() << properties;
    bus_.send(signal);
    ++sent_;
}

std::unique_ptr<Taskbar> createUnityTaskbar(const QString& desktopId) {
    // Only a bus that is there already: no bus is started for the launcher's sake.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))) {
        return nullptr;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return nullptr;
    }
    return std::make_unique<UnityTaskbar>(bus, desktopId);
}

}  // namespace quarnel
