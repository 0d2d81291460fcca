#include "engine/job/updateSelf.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "common/ProcessControl.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/digestFile.h"
#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/UpdateScript.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/ports/TextId.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/RequestEnd.h"
#include "engine/transfer/watchStop.h"

namespace quarnel {

std::string selfRequestAddress(const QString& address, const QString& path,
                               const TooLongWarning& warn) {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // libcurl's escaping uses no handle (it has ignored it since 7.82).
    return address.toUtf8().toStdString() +
           escapeBytes(nullptr, toUtf8(slashed + QStringLiteral(".bz2"), warn));
}

bool librariesInPlace(const QString& gameFolder, const FileSet& set, const QString& libs) {
    File folder;
    folder.path = libs;
    // The closing slash keeps siblings out: with the folder `lib`, `lib/a.so` is tested but
    // `lib64/a.so` is not. When no entry lies below the folder, the result is true.
    const QString prefix = folder.diskPath() + QLatin1Char('/');
    const QDir game(gameFolder);
    for (const File& entry : set) {
        const QString path = entry.diskPath();
        if (path.startsWith(prefix, Qt::CaseInsensitive)) {
            struct stat st {};
            // A directory or other non-regular file under the entry's name counts as missing,
            // while a link is followed to its target. Only presence is tested, not content.
            if (::stat(game.filePath(path).toUtf8().constData(), &st) != 0 ||
                !S_ISREG(st.st_mode)) {
                return false;
            }
        }
    }
    return true;
}

Outcome<SelfUpdate> updateSelf(const StepInput& in, const File& self, const FileSet& set) {
    JobTransfer& transfer = in.transfer;
    Md5Digest running{};
    if (const Outcome<Md5Digest> digest = digestFile(in.context.launcherPath); digest) {
        running = digest.value();
    } else {
        in.ports.report(digest.failure());
    }
    if (running == self.hash) {
        return SelfUpdate::Current;
    }
    if (!self.libs.isEmpty() && !librariesInPlace(in.context.gameFolder, set, self.libs)) {
        return SelfUpdate::Waiting;
    }
    in.ports.update().setStatus(StatusLine::downloading(self.path));
    in.ports.apply();

    const QString launcherName = QFileInfo(in.context.launcherPath).fileName();
    const bool sameName = self.path == launcherName;
    PlanList list{self};
    transfer.bytesToFetch = self.size;
    transfer.receiver.startStep();
    transfer.receiver.begin(&list, 0, 1, launcherName);
    transfer.requestAddress =
        selfRequestAddress(in.settings.address, self.path, [&in](const QString& text) {
            Failure warning{FailureKind::TooLong};
            warning.reason = text;
            in.ports.report(warning);
        });
    if (!transfer.handle) {
        transfer.handle.reset(curl_easy_init());
    }
    const auto fail = [&](const QString& reason, const QString& address = QString(),
                          CURLcode rc = CURLE_OK, long status = 0) {
        transfer.receiver.abandon();
        Failure failure{FailureKind::SelfDownload};
        failure.path = self.path;
        failure.address = address;
        failure.reason = reason;
        failure.httpStatus = status;
        if (rc != CURLE_OK) {
            failure.curlCode = rc;
            failure.curlText = transfer.curlText(rc);
        }
        return Outcome<SelfUpdate>(failure);
    };
    if (!transfer.handle) {
        transfer.receiver.abandon();
        return Failure::noTransferHandle(FailureKind::SelfDownload, self.path);
    }
    prepareTransfer(transfer.handle.get(), transfer.requestAddress, &onFileData, &transfer,
                    in.context, transfer.curlError.data());
    watchStop(transfer.handle.get(), in.context);
    transfer.startRate();
    const CURLcode rc = transfer.pipe.perform(transfer.handle.get());
    const long refused = refusedStatus(transfer.handle.get(), rc);
    // The receiver drops what it holds of a copy that did not arrive whole.
    const RequestEnd ended =
        transfer.receiver.finish(rc, refused, rc != CURLE_OK ? transfer.curlText(rc) : QString());
    const QString address = QString::fromStdString(transfer.requestAddress);
    switch (ended.ending) {
        case RequestEnd::Ending::Complete:
            break;  // or stopped past its length (a mismatch, shown): the digest check refuses it
        case RequestEnd::Ending::ServerAnswer:
            if (ended.httpStatus != 0) {
                return fail(httpStatusText(ended.httpStatus), address, CURLE_OK, ended.httpStatus);
            }
            return fail(QStringLiteral("the answer was not the launcher"), address);
        case RequestEnd::Ending::Failed: {
            // Stopped on this side (its notice shown): the box names the file, not libcurl's
            // words for the aborted write.
            Failure failure{FailureKind::SelfDownload};
            failure.address = address;
            failure.stopHere(*ended.failure, self.path);
            return failure;
        }
        case RequestEnd::Ending::BrokeOff:
        case RequestEnd::Ending::AskRest:
            if (ended.curlCode != 0) {
                return fail(QString(), address, static_cast<CURLcode>(ended.curlCode));
            }
            return fail(QStringLiteral("the launcher did not arrive whole"), address);
    }

    // The received copy must match; one that does not is never started.
    QString diskPath = self.diskPath();
    const QString received = diskPath + (sameName ? QStringLiteral(".new") : QString());
    const Outcome<Md5Digest> digest =
        digestFile(in.folder, received.toUtf8().toStdString(), received);
    // A copy that cannot be read fails as one that does not match: one box, no other first.
    if (!digest || digest.value() != self.hash) {
        return fail(QStringLiteral("the new launcher %1 does not match its digest").arg(received));
    }
    transfer.handle.reset();

    const QString receivedPath = QDir(in.context.gameFolder).filePath(received);
    QFile::setPermissions(receivedPath, QFile::permissions(receivedPath) | QFile::ExeOwner |
                                            QFile::ExeGroup | QFile::ExeOther);

    const QString launcherFolder = QFileInfo(in.context.launcherPath).absolutePath();
    const QString scriptPath = QDir(launcherFolder).filePath(updateScriptName);
    // Only the copy this run received and checked is moved over the launcher; a PATH.new left
    // by an interrupted earlier replacement is removed, never moved into place.
    const bool newExists = sameName;
    if (!sameName) {
        ::unlink(
            QDir(launcherFolder).filePath(diskPath + QStringLiteral(".new")).toUtf8().constData());
    }
    QSaveFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly) ||
        script.write(updateScriptText(in.context.gameFolder, launcherName, self.path,
                                      in.context.processId, newExists, scriptPath)) < 0 ||
        !script.commit()) {
        return fail(QStringLiteral("the script %1 could not be written: %2")
                        .arg(scriptPath, script.errorString()));
    }
    if (!in.context.process->startDetached(QStringLiteral("/bin/sh"), {scriptPath},
                                           in.context.gameFolder)) {
        return fail(QStringLiteral("the script %1 could not be started").arg(scriptPath));
    }
    in.context.process->terminateApplication();
    return SelfUpdate::Replacing;
}

}  // namespace quarnel
