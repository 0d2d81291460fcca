#include "engine/job/updateSelf.h"

#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "common/ProcessControl.h"
#include "engine/disk/digestFile.h"
#include "engine/job/UpdateJob.h"
#include "engine/job/UpdateScript.h"
#include "engine/manifest/TextHelpers.h"
#include "common/ProcessControl.h"

namespace quarnel {

std::string selfRequestAddress(const QString& address, const QString& path) {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    CurlHandle escaper(curl_easy_init());
    if (!escaper) {
        throw std::bad_alloc();
    }
    return address.toUtf8().toStdString() +
           escapeBytes(escaper.get(), toUtf8(slashed + QStringLiteral(".bz2")));
}

Outcome<SelfUpdate> updateSelf(UpdateJob& job, const File& self) {
    Md5Digest running{};
    if (const Outcome<Md5Digest> digest = digestFile(job.context.launcherPath); digest) {
        running = digest.value();
    } else {
        job.report(digest.failure());
    }
    if (running == self.hash) {
        return SelfUpdate::Current;
    }
    job.update.setStatus(-textDownloading, job.text(textDownloading) + self.path);
    job.apply();

    const QString launcherName = QFileInfo(job.context.launcherPath).fileName();
    const bool sameName = self.path == launcherName;
    PlanList list{self};
    job.bytesToFetch = self.size;
    job.receiver.startStep();
    job.receiver.begin(&list, 0, 1, launcherName);
    job.requestAddress = selfRequestAddress(job.settings.address, self.path);
    if (!job.handle) {
        job.handle.reset(curl_easy_init());
    }
    const auto fail = [&](const QString& reason, const QString& address = QString(),
                          CURLcode rc = CURLE_OK) {
        job.receiver.abandon();
        Failure failure{FailureKind::SelfDownload};
        failure.path = self.path;
        failure.address = address;
        failure.reason = reason;
        if (rc != CURLE_OK) {
            failure.curlCode = rc;
            failure.curlText =
                QString::fromUtf8(job.curlError[0] ? job.curlError.data() : curl_easy_strerror(rc));
        }
        return Outcome<SelfUpdate>(failure);
    };
    if (!job.handle) {
        return fail(QStringLiteral("libcurl could not create a transfer handle"));
    }
    prepareTransfer(job.handle.get(), job.requestAddress, &onFileData, &job, job.context,
                    job.curlError.data());
    job.startRate();
    const CURLcode rc = curl_easy_perform(job.handle.get());
    if (rc != CURLE_OK || !job.receiver.complete()) {
        return fail(QStringLiteral("the launcher did not arrive whole"),
                    QString::fromStdString(job.requestAddress), rc);
    }

    // The received copy must match; one that does not is never started.
    QString diskPath = self.diskPath();
    const QString received = diskPath + (sameName ? QStringLiteral(".new") : QString());
    const Outcome<Md5Digest> digest =
        digestFile(job.folder, received.toUtf8().toStdString(), received);
    if (!digest) {
        job.report(digest.failure());
    }
    if (!digest || digest.value() != self.hash) {
        return fail(QStringLiteral("the new launcher %1 does not match its digest").arg(received));
    }
    job.handle.reset();

    const QString receivedPath = QDir(job.context.gameFolder).filePath(received);
    QFile::setPermissions(receivedPath, QFile::permissions(receivedPath) | QFile::ExeOwner |
                                            QFile::ExeGroup | QFile::ExeOther);

    const QString launcherFolder = QFileInfo(job.context.launcherPath).absolutePath();
    const QString scriptPath = QDir(launcherFolder).filePath(updateScriptName);
    struct stat st {};
    const bool newExists =
        ::lstat(
            QDir(launcherFolder).filePath(diskPath + QStringLiteral(".new")).toUtf8().constData(),
            &st) == 0;
    QSaveFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly) ||
        script.write(updateScriptText(job.context.gameFolder, launcherName, self.path,
                                      job.context.processId, newExists, scriptPath)) < 0 ||
        !script.commit()) {
        return fail(QStringLiteral("the script %1 could not be written: %2")
                        .arg(scriptPath, script.errorString()));
    }
    if (!job.context.process->startDetached(QStringLiteral("/bin/sh"), {scriptPath},
                                            job.context.gameFolder)) {
        return fail(QStringLiteral("the script %1 could not be started").arg(scriptPath));
    }
    job.context.process->terminateApplication();
    return SelfUpdate::Replacing;
}

}  // namespace quarnel
