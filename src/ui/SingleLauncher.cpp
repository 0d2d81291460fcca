/*
 * Keeps one launcher running per folder by owning a session bus name derived from that folder.
 * claim() either takes the name, or asks its owner to raise its windows and returns false. The
 * name is remembered only on success, so the destructor gives back only what this instance took.
 */
#include "ui/SingleLauncher.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>

namespace quarnel {

namespace {

const QString objectPath = QStringLiteral("/Launcher");

}  // namespace

SingleLauncher::SingleLauncher(std::function<void()> raise) : raise_(std::move(raise)) {}

SingleLauncher::~SingleLauncher() {
    if (!claimed_.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath);
        bus.unregisterService(claimed_);
    }
}

// The canonical path makes a folder reached through a symbolic link yield the same name; the path
// as given serves when it cannot be resolved. The digest is cut from 64 to 32 hex digits.
QString SingleLauncher::serviceName(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash((canonical.isEmpty() ? folder : canonical).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    // A bus name's elements may not begin with a digit.
    return QStringLiteral("org.quarnel.Launcher.g") + QString::fromLatin1(digest);
}

bool SingleLauncher::claim(const QString& folder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus no other launcher can be found, so this one runs.
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return true;
    }
    const QString name = serviceName(folder);
    // The object first, so that a second launcher that sees the name can always call it.
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    // Without queueing the answer comes at once: the name is ours, or another launcher holds it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        claimed_ = name;
        return true;
    }
    bus.unregisterObject(objectPath);
    if (!reply.isValid()) {
        return true;  // the bus would not say: run on our own
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        name, objectPath, QStringLiteral("org.quarnel.Launcher"), QStringLiteral("Raise"));
    // Waits at most five seconds; the reply is not looked at, so this launcher yields even when
    // the owner does not answer.
    bus.call(call, QDBus::Block, 5000);
    return false;
}

void SingleLauncher::Raise() {
    if (raise_) {
        raise_();
    }
}

}  // namespace quarnel
