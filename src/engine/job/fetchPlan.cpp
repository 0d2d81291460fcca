#include "engine/job/fetchPlan.h"

#include <QDir>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <set>

#include "common/StoredStamp.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/ResumeRecord.h"
#include "engine/disk/checkDiskSpace.h"
#include "engine/job/FetchRequest.h"
#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/patch/fetchPatches.h"
#include "engine/ports/Handoff.h"
#include "engine/ports/Taskbar.h"
#include "engine/ports/TextId.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/RequestPipe.h"
#include "engine/transfer/ResponseHeaders.h"
#include "engine/transfer/RetryRule.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/watchStop.h"

namespace quarnel {

namespace {

QString curlFailure(const JobTransfer& transfer, CURLcode rc) {
    return QStringLiteral("%1: %2").arg(QString::fromStdString(transfer.requestAddress),
                                        transfer.curlText(rc));
}

// Runs `request` (prepared on the job's handle) through the job's pipe; near the end of its
// answer the request after it is sent ahead. libcurl's words on a failure go to the job's buffer.
CURLcode runRequest(const StepInput& in, const PlanList& plan, FetchAhead& ahead,
                    const FetchRequest& request, std::int64_t expected) {
    const CURLcode rc = in.transfer.pipe.run(in.transfer.handle.get(), &onFileData, &in.transfer,
                                             expected, [&] { ahead.send(in, plan, request); });
    in.transfer.curlError = request.error;
    return rc;
}

// The retry rule's pause, told on the status line ("... retrying in 1 s, try 2 of 4"), which
// shows what it showed before once the pause is over.
bool retryTold(const StepInput& in, RetryRule& rule, CURLcode rc) {
    const StatusLine before = in.ports.shownStatus();
    bool told = false;
    const bool again =
        rule.again(in.context, [&](std::chrono::milliseconds pause, int attempt, int attempts) {
            told = true;
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(pause).count();
            in.ports.update().setStatus(
                StatusLine::retrying(rc == CURLE_OPERATION_TIMEDOUT, seconds, attempt, attempts));
            in.ports.apply();
        });
    if (told) {
        in.ports.update().setStatus(before);
        in.ports.apply();
    }
    return again;
}

// One GET of the current entry, once.
Outcome<void> singleAttempt(const StepInput& in, PlanList& plan, FetchAhead& ahead) {
    const std::size_t index = in.transfer.receiver.current();
    const File& entry = plan[index];
    Failure failure{FailureKind::EntryDownload};
    failure.path = entry.path;
    // The job's handle, so the request goes over the connection the list came by (and the
    // batches after it over this one's) instead of paying a new connection's round trip.
    if (!in.transfer.handle) {
        in.transfer.handle.reset(curl_easy_init());
        if (!in.transfer.handle) {
            failure.reason = QStringLiteral("libcurl could not create a transfer handle");
            return failure;
        }
    }
    std::unique_ptr<FetchRequest> request = ahead.take(true, index, index + 1, in.transfer.handle);
    CURL* const single = in.transfer.handle.get();
    in.transfer.receiver.begin(&plan, index, index + 1, QString(), in.context.parallelReceive);
    if (!request) {
        request = std::make_unique<FetchRequest>();
        prepareSingle(in, plan, index, in.transfer.receiver.resumable(), single, *request,
                      [&in](const QString& text) {
                          Failure warning{FailureKind::TooLong};
                          warning.reason = text;
                          in.ports.report(warning);
                      });
        applyLimits(single, gameFileLimits(in.context), in.context);
        watchStop(single, in.context);
    }
    in.transfer.requestAddress = request->address;
    if (in.transfer.receiver.resumable()) {
        in.transfer.receiver.setResume(FileReceiver::ResumeSource{
            in.transfer.requestAddress, &request->headers, std::move(request->kept)});
    }
    const CURLcode rc = runRequest(in, plan, ahead, *request, 0);
    const long refused = refusedStatus(single, rc);
    // The handle forgets the range, the headers and `headers`, which end with this attempt.
    curl_easy_reset(single);
    if (refused != 0) {
        failure.address = QString::fromStdString(in.transfer.requestAddress);
        failure.httpStatus = refused;
        failure.reason = httpStatusText(refused);
        in.transfer.receiver.abandon();
        return failure;
    }
    if ((rc == CURLE_OK || in.transfer.receiver.overLength()) && in.transfer.receiver.complete()) {
        return {};  // received, or stopped past its length (a mismatch, shown)
    }
    // A failed transfer, an answer that is not bzip2, one that ended before its stream did, or
    // one that carried more than the file. The request carried this one file: the failure names
    // it even when its stream had ended and the failure came from bytes after it.
    failure.address = QString::fromStdString(in.transfer.requestAddress);
    if (rc != CURLE_OK && !in.transfer.receiver.notBzip2() &&
        !in.transfer.receiver.unexpectedData()) {
        failure.curlCode = rc;
        failure.curlText = in.transfer.curlText(rc);
    } else if (in.transfer.receiver.notBzip2() || in.transfer.receiver.unexpectedData()) {
        failure.serverText = in.transfer.receiver.serverErrorText();
        if (failure.serverText.isNull()) {
            failure.serverText = QLatin1String("");
        }
    } else {
        failure.reason = QStringLiteral("the answer ended before the file was complete");
    }
    // A transfer that broke off keeps what it wrote for the next attempt when it can.
    in.transfer.receiver.abandon(rc != CURLE_OK && !in.transfer.receiver.notBzip2() &&
                                 !in.transfer.receiver.unexpectedData());
    return failure;
}

// The GET of the current entry, asked again from its start while the retry rule allows.
Outcome<void> singleRequest(const StepInput& in, PlanList& plan, FetchAhead& ahead) {
    RetryRule retry;
    for (;;) {
        Outcome<void> once = singleAttempt(in, plan, ahead);
        if (!once) {
            ahead.drop();  // what follows is not the request sent ahead
        }
        if (!once && in.transfer.receiver.startOver()) {
            continue;  // the kept part was not resumable: the whole file is asked for at once
        }
        if (once || once.failure().curlCode == 0 ||
            !RetryRule::retryable(static_cast<CURLcode>(once.failure().curlCode)) ||
            !retryTold(in, retry, static_cast<CURLcode>(once.failure().curlCode))) {
            return once;
        }
    }
}

Failure batchFailure(const StepInput& in) {
    Failure failure{FailureKind::BatchDownload};
    failure.address = QString::fromStdString(in.transfer.requestAddress);
    failure.serverText = in.transfer.receiver.serverErrorText();
    return failure;
}

// `opens`: no request of the fetch came before (its first batches are small ones).
Outcome<void> batchPhase(const StepInput& in, PlanList& plan, FetchAhead& ahead, bool opens) {
    int ramp = opens ? 0 : -1;
    in.transfer.requestAddress = in.settings.address.toUtf8().toStdString() + "download.php";
    if (!in.transfer.handle) {
        in.transfer.handle.reset(curl_easy_init());
        if (!in.transfer.handle) {
            in.transfer.receiver.setServerErrorText(
                QStringLiteral("libcurl could not create a transfer handle"));
            return batchFailure(in);
        }
    }
    QString retryPath;
    bool retried = false;
    RetryRule broken;  // dropped connections and stalls
    bool parallel = in.context.parallelReceive;
    std::size_t i = in.transfer.receiver.current();
    const TooLongWarning warn = [&in](const QString& text) {
        Failure warning{FailureKind::TooLong};
        warning.reason = text;
        in.ports.report(warning);
    };
    while (i < plan.size()) {
        const std::size_t end = batchEnd(plan, i, rampedBatchEntries(ramp));
        std::unique_ptr<FetchRequest> request = ahead.take(false, i, end, in.transfer.handle);
        if (!request) {
            request = std::make_unique<FetchRequest>();
            prepareBatch(in, plan, i, end, in.transfer.handle.get(), *request, warn);
            request->ramp = ramp;
            applyLimits(in.transfer.handle.get(), gameFileLimits(in.context), in.context);
            watchStop(in.transfer.handle.get(), in.context);
        }
        std::int64_t expected = 0;
        for (std::size_t k = i; k < end; ++k) {
            expected += plan[k].size;
        }
        in.transfer.receiver.begin(&plan, i, end, QString(), parallel);
        CURLcode rc = runRequest(in, plan, ahead, *request, expected);
        ramp = nextRamp(ramp);
        in.transfer.receiver.settle();
        if (const long refused = refusedStatus(in.transfer.handle.get(), rc); refused != 0) {
            // An error page is not the batch's data: not decoded and not asked for again.
            in.transfer.receiver.abandon();
            Failure failure = batchFailure(in);
            failure.httpStatus = refused;
            failure.serverText = httpStatusText(refused);
            return failure;
        }
        if (in.transfer.receiver.sizesWrong()) {
            // The listed sizes do not match the answer's streams: the rest is asked for again
            // and received stream by stream, which does not need them.
            in.transfer.receiver.abandon();
            parallel = false;
            i = in.transfer.receiver.current();
            continue;
        }
        if (in.transfer.receiver.overLength()) {
            // An entry passed its listed length and ended as a mismatch: the rest of the batch
            // is asked for again from the entry after it.
            i = in.transfer.receiver.current();
            continue;
        }
        if (rc == CURLE_OK && in.transfer.receiver.workerFailed()) {
            rc = CURLE_WRITE_ERROR;  // as when the transfer's own write fails
        }
        if (rc == CURLE_OK && in.transfer.receiver.complete()) {
            i = end;
            continue;
        }
        ahead.drop();  // what follows is not the request sent ahead
        if (in.context.stopRequested()) {
            in.transfer.receiver.abandon();  // the entry in progress goes with its temporary file
            return batchFailure(in);
        }
        const std::size_t at = in.transfer.receiver.current();
        const bool notBzip2 = in.transfer.receiver.notBzip2();
        const bool endedEarly =
            rc == CURLE_OK && !notBzip2 && !in.transfer.receiver.unexpectedData() && at < end;
        in.transfer.receiver.abandon();
        if (at > i) {
            broken.progressed();
        }
        if (rc != CURLE_OK && RetryRule::retryable(rc) && !notBzip2 &&
            !in.transfer.receiver.unexpectedData() && at < end && retryTold(in, broken, rc)) {
            // The connection broke off: asked again from the entry where it broke.
            i = at;
            continue;
        }
        if (endedEarly) {
            in.transfer.receiver.setServerErrorText(
                QStringLiteral("The answer of download.php ended before \"%1\" was complete")
                    .arg(plan[at].path));
        } else if (rc != CURLE_OK && !notBzip2 && !in.transfer.receiver.unexpectedData()) {
            in.transfer.receiver.setServerErrorText(curlFailure(in.transfer, rc));
        }
        // A text answer or an early end is asked for again from the entry where it came, once
        // per entry: at most one retry for every entry of the plan.
        if ((notBzip2 || endedEarly) && at < end && (!retried || plan[at].path != retryPath)) {
            retried = true;
            retryPath = plan[at].path;
            i = at;
            continue;
        }
        const bool missing =
            notBzip2 && in.transfer.receiver.serverErrorText().startsWith(QLatin1String("Missing"));
        if (missing) {
            in.transfer.receiver.setServerErrorText(missingName(
                in.transfer.receiver.serverErrorText(), plan[at < end ? at : end - 1].path));
        }
        Failure failure = batchFailure(in);
        failure.missingAnswer = missing;
        if (rc != CURLE_OK && !notBzip2 && !in.transfer.receiver.unexpectedData()) {
            // The transfer broke off: the entry in progress is the one named.
            failure.curlCode = rc;
            failure.curlText = in.transfer.curlText(rc);
            if (rc != CURLE_WRITE_ERROR) {
                failure.path = plan[at < end ? at : end - 1].path;
            }
        }
        return failure;
    }
    return {};
}

}  // namespace

std::string singleRequestAddress(const QString& address, const QString& path,
                                 const TooLongWarning& warn) {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    CurlHandle escaper(curl_easy_init());
    if (!escaper) {
        throw std::bad_alloc();
    }
    QString url = address +
                  QString::fromStdString(escapeBytes(escaper.get(), toUtf8(slashed, warn))) +
                  QStringLiteral(".bz2");
    url.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    return url.toUtf8().toStdString();
}

std::size_t rampedBatchEntries(int ramp) {
    switch (ramp) {
        case 0:
            return 1000;
        case 1:
            return 2000;
        default:
            return std::numeric_limits<std::size_t>::max();
    }
}

std::size_t batchEnd(const PlanList& plan, std::size_t first, std::size_t maxEntries) {
    std::int64_t sum = 0;
    std::size_t i = first;
    while (i < plan.size() && i - first < maxEntries) {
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

Outcome<void> fetchPlan(const StepInput& in, PlanList& plan) {
    if (std::optional<Failure> shortOfSpace = checkDiskSpace(in.folder, plan)) {
        return *shortOfSpace;
    }
    if (Outcome<void> folders = createFolders(in.folder, plan); !folders) {
        return folders;
    }
    if (plan.empty()) {
        in.ports.update().setStatus(StatusLine::of(textUpToDate));
        in.ports.apply();
        return {};
    }
    // The game executable's folder (a setting, not a manifest path).
    const QString exeFolder =
        QDir(in.context.gameFolder).filePath(gameExeFolder(in.settings.gameExe));
    if (!QDir().mkpath(exeFolder)) {
        in.ports.report(Failure{FailureKind::ExeFolderMissing});
    }
    in.ports.withDisplay([](Display&, Taskbar* taskbar) {
        if (taskbar) {
            taskbar->setProgressState(TaskbarState::Normal);
        }
    });
    in.transfer.receiver.startStep();
    in.transfer.receiver.begin(&plan, 0, plan.size());
    in.ports.update().setTotalPosition(0).setTotalMax(in.transfer.bytesToFetch);
    in.ports.apply();
    in.transfer.startRate();
    // Entries that a patch put in place lead the plan; the receiver begins after them.
    const std::size_t patched = fetchPatches(in, plan);
    in.transfer.receiver.begin(&plan, patched, plan.size());
    if (in.transfer.receiver.bytesReceived() > 0) {
        in.transfer.startRate();  // the whole files' readings count from their own start
    }

    // Each request's successor is sent while its answer ends (see RequestPipe).
    FetchAhead ahead(in.transfer.pipe);
    bool singles = false;
    while (in.transfer.receiver.current() < plan.size() &&
           plan[in.transfer.receiver.current()].size > singleFetchThreshold) {
        singles = true;
        if (Outcome<void> single = singleRequest(in, plan, ahead); !single) {
            return single;
        }
    }
    if (Outcome<void> batches = batchPhase(in, plan, ahead, !singles); !batches) {
        return batches;
    }
    in.ports.update().setStatus(StatusLine::of(textMayStart));
    in.ports.apply();
    return {};
}

}  // namespace quarnel
