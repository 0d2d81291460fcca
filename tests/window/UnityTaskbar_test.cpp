// Taskbar progress over a private session bus started by the test.
#include "ui/UnityTaskbar.h"

#include "support/QProcessReport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>
#include <memory>

#include "window/PrivateBus.h"

namespace quarnel {

using test::PrivateBus;
namespace {

// One received signal, flattened to the values the test checks.
struct Update {
    QString uri;
    double progress = -1;
    bool visible = false;
};

class UpdateRecorder : public QObject {
    Q_OBJECT
  public:
    std::vector<Update> updates;
  public slots:
    // Runs when the listener connection delivers a signal, which needs the event loop that
    // waitFor() turns. A message without exactly two arguments is dropped, so it would show up as
    // a missing update in the count.
    void onUpdate(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        if (args.size() != 2) {
            return;
        }
        // A nested D-Bus map arrives wrapped in a QDBusArgument, so it has to be demarshalled
        // before lookup. A key absent from it reads as 0.0 or false.
        const QVariantMap properties = qdbus_cast<QVariantMap>(args.at(1));
        updates.push_back({args.at(0).toString(), properties.value("progress").toDouble(),
                           properties.value("progress-visible").toBool()});
    }
};

// Turns the event loop until `done` holds or 20 seconds pass. The last call to `done` decides the
// result, so a condition met by the final round still counts.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return done();
}

TEST(UnityTaskbar, SendsThrottledProgressAndVisibility) {
    PrivateBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "no dbus-daemon";
    }
    {
        QDBusConnection sender = QDBusConnection::connectToBus(bus.address(), "taskbar-sender");
        QDBusConnection listener = QDBusConnection::connectToBus(bus.address(), "taskbar-listener");
        ASSERT_TRUE(sender.isConnected());
        ASSERT_TRUE(listener.isConnected());
        UpdateRecorder recorder;
        // Empty service and path match any sender and object. The match has to be in place before
        // the taskbar sends, or the first hidden update would be lost.
        ASSERT_TRUE(listener.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                     "Update", &recorder, SLOT(onUpdate(QDBusMessage))));

        UnityTaskbar taskbar(sender, "Quarnel.desktop");
        taskbar.setProgressState(TaskbarState::None);
        // Steps of 7 end at 99995, so the full value needs its own call below.
        for (std::uint64_t done = 0; done <= 100000; done += 7) {
            taskbar.setProgressValue(done, 100000);
        }
        taskbar.setProgressValue(100000, 100000);
        taskbar.setProgressValue(5, 0);  // no total: nothing shown, no division
        taskbar.setProgressState(TaskbarState::None);
        taskbar.setProgressState(TaskbarState::None);  // unchanged: not sent again

        const int sent = taskbar.sent();
        // Room for steps + 1 values from 0 to 1, plus the hidden update at the start, the
        // zero-total one and the hidden one at the end.
        EXPECT_LE(sent, UnityTaskbar::steps + 4);
        ASSERT_TRUE(waitFor([&] { return static_cast<int>(recorder.updates.size()) == sent; }))
            << recorder.updates.size() << " of " << sent;
        const std::vector<Update>& u = recorder.updates;
        EXPECT_EQ(u.front().uri, "application://Quarnel.desktop");
        EXPECT_FALSE(u.front().visible);
        EXPECT_TRUE(u[1].visible);
        EXPECT_DOUBLE_EQ(u[1].progress, 0.0);
        // Stops at the 1.0 update, third from last, since the zero-total update after it falls
        // back to 0.
        for (std::size_t i = 2; i + 2 < u.size(); ++i) {
            EXPECT_GE(u[i].progress, u[i - 1].progress);
        }
        EXPECT_DOUBLE_EQ(u[u.size() - 3].progress, 1.0);
        EXPECT_DOUBLE_EQ(u[u.size() - 2].progress, 0.0);
        EXPECT_TRUE(u[u.size() - 2].visible);
        EXPECT_FALSE(u.back().visible);
    }
    QDBusConnection::disconnectFromBus("taskbar-sender");
    QDBusConnection::disconnectFromBus("taskbar-listener");
}

TEST(UnityTaskbar, AbsentWithoutASessionBus) {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without the address variable, libdbus may still find a bus socket in the runtime folder, so
    // that is pointed at a missing path too.
    qputenv("XDG_RUNTIME_DIR", "/nonexistent-runtime");
    EXPECT_EQ(createUnityTaskbar("Quarnel.desktop"), nullptr);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtime);
    // qputenv() with a null array leaves the variable set but empty, so one that was unset before
    // is removed again.
    if (address.isNull()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (runtime.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace quarnel

#include "UnityTaskbar_test.moc"
