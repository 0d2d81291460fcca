#include "engine/job/fetchPlan.h"

#include <QDir>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <set>

#include "common/StoredStamp.h"
#include "engine/bzip2/bzCompress.h"
#include "engine/job/UpdateJob.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/ports/Handoff.h"
#include "engine/ports/Taskbar.h"

namespace quarnel {

namespace {

QString curlText(const UpdateJob& job, CURLcode rc) {
    return QString::fromUtf8(job.curlError[0] ? job.curlError.data() : curl_easy_strerror(rc));
}

QString curlFailure(const UpdateJob& job, CURLcode rc) {
    return QStringLiteral("%1: %2").arg(QString::fromStdString(job.requestAddress),
                                        curlText(job, rc));
}

// One GET of the current entry.
Outcome<void> singleRequest(UpdateJob& job, PlanList& plan) {
    const std::size_t index = job.receiver.current();
    const File& entry = plan[index];
    Failure failure{FailureKind::EntryDownload};
    failure.path = entry.path;
    CurlHandle single(curl_easy_init());
    if (!single) {
        failure.reason = QStringLiteral("libcurl could not create a transfer handle");
        return failure;
    }
    job.requestAddress = singleRequestAddress(job.settings.address, entry.path);
    job.receiver.begin(&plan, index, index + 1, QString(), job.context.parallelReceive);
    prepareTransfer(single.get(), job.requestAddress, &onFileData, &job, job.context,
                    job.curlError.data());
    const CURLcode rc = curl_easy_perform(single.get());
    single.reset();
    if (rc == CURLE_OK && job.receiver.complete()) {
        return {};
    }
    // A failed transfer, an answer that is not bzip2, one that ended before its stream did, or
    // one that carried more than the file. The request carried this one file: the failure names
    // it even when its stream had ended and the failure came from bytes after it.
    failure.address = QString::fromStdString(job.requestAddress);
    if (rc != CURLE_OK && !job.receiver.notBzip2() && !job.receiver.unexpectedData()) {
        failure.curlCode = rc;
        failure.curlText = curlText(job, rc);
    } else if (job.receiver.notBzip2() || job.receiver.unexpectedData()) {
        failure.serverText = job.receiver.serverErrorText();
        if (failure.serverText.isNull()) {
            failure.serverText = QLatin1String("");
        }
    } else {
        failure.reason = QStringLiteral("the answer ended before the file was complete");
    }
    job.receiver.abandon();
    return failure;
}

Failure batchFailure(UpdateJob& job) {
    Failure failure{FailureKind::BatchDownload};
    failure.address = QString::fromStdString(job.requestAddress);
    failure.serverText = job.receiver.serverErrorText();
    return failure;
}

Outcome<void> batchPhase(UpdateJob& job, PlanList& plan) {
    job.requestAddress = job.settings.address.toUtf8().toStdString() + "download.php";
    if (!job.handle) {
        job.handle.reset(curl_easy_init());
        if (!job.handle) {
            job.receiver.setServerErrorText(
                QStringLiteral("libcurl could not create a transfer handle"));
            return batchFailure(job);
        }
    }
    QString retryPath;
    bool retried = false;
    bool parallel = job.context.parallelReceive;
    std::size_t i = job.receiver.current();
    const TooLongWarning warn = [&job](const QString& text) {
        Failure warning{FailureKind::TooLong};
        warning.reason = text;
        job.report(warning);
    };
    while (i < plan.size()) {
        const std::size_t end = batchEnd(plan, i);
        const QByteArray list = batchList(plan, i, end, warn);
        curl_easy_reset(job.handle.get());
        const std::string body =
            "files=" + escapeBytes(job.handle.get(), bzCompress(list, 9, 0, 0));
        prepareTransfer(job.handle.get(), job.requestAddress, &onFileData, &job, job.context,
                        job.curlError.data());
        curl_easy_setopt(job.handle.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(job.handle.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(job.handle.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body.size()));
        job.receiver.begin(&plan, i, end, QString(), parallel);
        CURLcode rc = curl_easy_perform(job.handle.get());
        job.receiver.settle();
        if (job.receiver.sizesWrong()) {
            // The listed sizes do not match the answer's streams: the rest is asked for again
            // and received stream by stream, which does not need them.
            job.receiver.abandon();
            parallel = false;
            i = job.receiver.current();
            continue;
        }
        if (rc == CURLE_OK && job.receiver.workerFailed()) {
            rc = CURLE_WRITE_ERROR;  // as when the transfer's own write fails
        }
        if (rc == CURLE_OK && job.receiver.complete()) {
            i = end;
            continue;
        }
        const std::size_t at = job.receiver.current();
        const bool notBzip2 = job.receiver.notBzip2();
        const bool endedEarly =
            rc == CURLE_OK && !notBzip2 && !job.receiver.unexpectedData() && at < end;
        job.receiver.abandon();
        if (endedEarly) {
            job.receiver.setServerErrorText(
                QStringLiteral("The answer of download.php ended before \"%1\" was complete")
                    .arg(plan[at].path));
        } else if (rc != CURLE_OK && !notBzip2 && !job.receiver.unexpectedData()) {
            job.receiver.setServerErrorText(curlFailure(job, rc));
        }
        // A text answer or an early end is asked for again from the entry where it came, once
        // per entry: at most one retry for every entry of the plan.
        if ((notBzip2 || endedEarly) && at < end && (!retried || plan[at].path != retryPath)) {
            retried = true;
            retryPath = plan[at].path;
            i = at;
            continue;
        }
        if (notBzip2 && job.receiver.serverErrorText().startsWith(QLatin1String("Missing"))) {
            job.receiver.setServerErrorText(
                missingName(job.receiver.serverErrorText(), plan[at < end ? at : end - 1].path));
        }
        return batchFailure(job);
    }
    return {};
}

}  // namespace

std::string singleRequestAddress(const QString& address, const QString& path) {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    CurlHandle escaper(curl_easy_init());
    if (!escaper) {
        throw std::bad_alloc();
    }
    QString url = address + QString::fromStdString(escapeBytes(escaper.get(), toUtf8(slashed))) +
                  QStringLiteral(".bz2");
    url.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    return url.toUtf8().toStdString();
}

std::size_t batchEnd(const PlanList& plan, std::size_t first) {
    std::int64_t sum = 0;
    std::size_t i = first;
    while (i < plan.size()) {
        sum += static_cast<std::uint32_t>(plan[i].size & 0xffffffff);
        ++i;
        if (sum > batchLimit) {
            break;
        }
    }
    return i;
}

QByteArray batchList(const PlanList& plan, std::size_t first, std::size_t end,
                     const TooLongWarning& warn) {
    QByteArray list;
    for (std::size_t k = first; k < end; ++k) {
        if (k > first) {
            list += '*';
        }
        list += toUtf8(plan[k].path, warn) + ".bz2";
    }
    return list;
}

QString missingName(const QString& serverText, const QString& expected) {
    // "Missing", one separator of any kind, then the name as it was listed (ending in ".bz2").
    QString rest = serverText.mid(8);
    const QString listed = expected + QStringLiteral(".bz2");
    if (rest.startsWith(listed)) {
        return expected;
    }
    const qsizetype lineEnd = rest.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0) {
        rest.truncate(lineEnd);
    }
    if (rest.endsWith(QLatin1String(".bz2"))) {
        rest.chop(4);
    }
    return rest;
}

Outcome<void> createFolders(const GameDirectory& folder, const PlanList& plan) {
    std::set<std::string> folders;
    for (const File& entry : plan) {
        const std::string rel = entry.diskPath().toUtf8().toStdString();
        for (std::size_t slash = rel.find('/'); slash != std::string::npos;
             slash = rel.find('/', slash + 1)) {
            folders.insert(rel.substr(0, slash));
        }
    }
    for (const std::string& rel : folders) {
        if (!folder.openFolder(rel, true)) {
            Failure failure{FailureKind::FolderNotCreated};
            failure.systemError = errno;
            failure.path = QString::fromStdString(rel);
            return failure;
        }
    }
    return {};
}

Outcome<void> fetchPlan(UpdateJob& job, PlanList& plan) {
    if (Outcome<void> folders = createFolders(job.folder, plan); !folders) {
        return folders;
    }
    if (plan.empty()) {
        job.update.setStatus(textUpToDate, job.text(textUpToDate));
        job.apply();
        return {};
    }
    // The game executable's folder (a setting, not a manifest path).
    const QString exeFolder =
        QDir(job.context.gameFolder).filePath(gameExeFolder(job.settings.gameExe));
    if (!QDir().mkpath(exeFolder)) {
        job.report(Failure{FailureKind::ExeFolderMissing});
    }
    job.withDisplay([](Display&, Taskbar* taskbar) {
        if (taskbar) {
            taskbar->setProgressState(TaskbarState::Normal);
        }
    });
    job.receiver.startStep();
    job.receiver.begin(&plan, 0, plan.size());
    job.update.setTotalPosition(0).setTotalMax(job.bytesToFetch);
    job.apply();
    job.startRate();

    while (job.receiver.current() < plan.size() &&
           plan[job.receiver.current()].size > singleFetchThreshold) {
        if (Outcome<void> single = singleRequest(job, plan); !single) {
            return single;
        }
    }
    if (Outcome<void> batches = batchPhase(job, plan); !batches) {
        return batches;
    }
    job.update.setStatus(textMayStart, job.text(textMayStart));
    job.apply();
    return {};
}

}  // namespace quarnel
