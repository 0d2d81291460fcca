#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "support/QProcessReport.h"

namespace quarnel::test {

// dbus-daemon on a private socket for the test, stopped at the end. address() is empty when
// dbus-daemon is missing or did not start.
class PrivateBus {
  public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) {
            return;
        }
        process_.start(daemon, {"--session", "--nofork", "--print-address=1"});
        if (process_.waitForStarted(5000) && process_.waitForReadyRead(10000)) {
            address_ = QString::fromUtf8(process_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        process_.terminate();
        test::finishProcess(process_, 5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const QString& address() const { return address_; }

  private:
    QProcess process_;
    QString address_;
};

}  // namespace quarnel::test
