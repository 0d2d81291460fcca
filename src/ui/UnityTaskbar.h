#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <optional>

#include "engine/ports/Taskbar.h"

namespace quarnel {

// Taskbar progress through the com.canonical.Unity.LauncherEntry D-Bus signal "Update", which
// KDE Plasma, Dash to Dock and Plank show on the entry of the desktop file `desktopId`
// ("Quarnel.desktop" in ~/.local/share/applications). Properties sent: "progress" (0 to 1) and
// "progress-visible". A value also makes the progress visible, like on the Windows taskbar.
// Throttled: a signal goes out only when the visibility changes or the progress moves to another
// of 200 steps, so a job sends at most a few hundred whatever its size.
class UnityTaskbar : public Taskbar {
  public:
    static constexpr int steps = 200;

    UnityTaskbar(QDBusConnection bus, QString desktopId);

    void setProgressValue(std::uint64_t completed, std::uint64_t total) override;
    void setProgressState(TaskbarState state) override;

    // The application address of the signal: "application://" followed by the desktop id.
    QString applicationUri() const;
    // Signals sent so far.
    int sent() const { return sent_; }

  private:
    void send(bool visible, int step);

    QDBusConnection bus_;
    QString desktopId_;
    std::optional<bool> visible_;
    int step_ = -1;
    int sent_ = 0;
};

// The taskbar of the launcher on the session bus; null when no session bus answers.
std::unique_ptr<Taskbar> createUnityTaskbar(const QString& desktopId);

}  // namespace quarnel
