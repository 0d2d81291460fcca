#include "engine/job/fetchPlan.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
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
#include "engine/job/fetchPackRuns.h"
#include "engine/job/fetchPatches.h"
#include "engine/job/keepRecord.h"
#include "engine/job/runFetchRequest.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/ports/Handoff.h"
#include "engine/ports/Taskbar.h"
#include "engine/ports/TextId.h"
#include "engine/transfer/BusyAnswer.h"
#include "engine/transfer/CacheAnswer.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/RequestEnd.h"
#include "engine/transfer/RequestPipe.h"
#include "engine/transfer/ResponseHeaders.h"
#include "engine/transfer/RetryRule.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/watchStop.h"
#include "engine/zstd/ZstdChoice.h"

namespace quarnel {

namespace {

// Runs `request` (prepared on the job's handle) through the job's pipe; near the end of its
// answer the request after it is sent ahead. Then the receiver says how it ended.
RequestEnd runRequest(const StepInput& in, const PlanList& plan, FetchAhead& ahead,
                      const FetchRequest& request, std::int64_t expected, bool single) {
    return runFetchRequest(
        in, request, &onFileData, &in.transfer, expected, single,
        [&] { ahead.send(in, plan, request); },
        [&](CURL* handle) {
            if (single && request.first < plan.size() && answerPassedCache(handle)) {
                in.transfer.passedCache.insert(diskPathOf(plan[request.first].path));
            }
        });
}

// After a digest mismatch the fetch takes no new request; one already sent ahead is still run
// (its answer is under way), so that the connections stay as they are for what follows.
bool stopsHere(const StepInput& in, const FetchAhead& ahead) {
    return in.transfer.mismatchStop.load() && !ahead.sent();
}

// One GET of the current entry, once. `startOver`: the answer to a Range request was not the
// rest asked for, and the whole file is to be asked for at once. `retryAfter`: that of a busy
// answer, if it had one.
Outcome<void> singleAttempt(const StepInput& in, PlanList& plan, FetchAhead& ahead, bool& startOver,
                            std::optional<std::chrono::seconds>& retryAfter) {
    const std::size_t index = in.transfer.receiver.current();
    const File& entry = plan[index];
    Failure failure{FailureKind::EntryDownload};
    failure.path = entry.path;
    // The job's handle, so the request goes over the connection the list came by (and the
    // batches after it over this one's) instead of paying a new connection's round trip.
    if (!in.transfer.handle) {
        in.transfer.handle.reset(curl_easy_init());
        if (!in.transfer.handle) {
            return Failure::noTransferHandle(FailureKind::EntryDownload, entry.path);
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
    const RequestEnd ended = runRequest(in, plan, ahead, *request, 0, true);
    failure.address = QString::fromStdString(in.transfer.requestAddress);
    // The request carried this one file: the failure names it even when its stream had ended
    // and the failure came from bytes after it.
    switch (ended.ending) {
        case RequestEnd::Ending::Complete:
            return {};  // received, or stopped past its length (a mismatch, shown)
        case RequestEnd::Ending::AskRest:
            startOver = true;  // asked for again at once: this failure is never shown
            return failure;
        case RequestEnd::Ending::ServerAnswer:
            if (ended.httpStatus != 0) {
                failure.httpStatus = ended.httpStatus;
                failure.reason = httpStatusText(ended.httpStatus);
                retryAfter = ended.retryAfter;
            } else {
                failure.serverText = ended.serverText;
            }
            return failure;
        case RequestEnd::Ending::BrokeOff:
            if (ended.curlCode != 0) {
                failure.curlCode = ended.curlCode;
                failure.curlText = ended.curlText;
            } else {
                failure.endedEarly = true;
            }
            return failure;
        case RequestEnd::Ending::Failed:
            failure.stopHere(*ended.failure, entry.path);
            return failure;
    }
    return failure;
}

// The GET of the current entry, asked again from its start while the retry rule allows.
Outcome<void> singleRequest(const StepInput& in, PlanList& plan, FetchAhead& ahead) {
    RetryRule retry;
    for (;;) {
        bool startOver = false;
        std::optional<std::chrono::seconds> retryAfter;
        if (stopsHere(in, ahead)) {
            return {};  // the receiver stands at the entry to go on with
        }
        const bool byCopy =
            !in.transfer.contentCopies.name(plan[in.transfer.receiver.current()]).isEmpty();
        Outcome<void> once = singleAttempt(in, plan, ahead, startOver, retryAfter);
        if (!once) {
            ahead.drop();  // what follows is not the request sent ahead
        }
        if (startOver) {
            continue;  // the kept part was not resumable: the whole file is asked for at once
        }
        if (!once && byCopy && in.transfer.contentCopies.refusedWith(once.failure().httpStatus)) {
            continue;  // no content-named copies on this host: the file by its path, at once
        }
        if (!once && once.failure().httpStatus == 404) {
            File& entry = plan[in.transfer.receiver.current()];
            if (entry.fetchZstd) {
                // The folder holds no .zst of it (published without --zstd since the list was
                // read, or not copied to this host): its .bz2 instead, at once.
                in.transfer.bytesToFetch += entry.zstdSize - entry.size;
                in.ports.update().setTotalMax(in.transfer.bytesToFetch);
                fallBackToBzip2(entry);
                continue;
            }
        }
        if (!once && MirrorList::leaves(once.failure().curlCode, once.failure().httpStatus) &&
            in.transfer.mirrors.next()) {
            continue;  // the same file from the next mirror, at once
        }
        if (!once && BusyAnswer::busy(once.failure().httpStatus)) {
            if (!retryTold(in, retry, CURLE_OK, retryAfter)) {
                return once;
            }
            continue;
        }
        if (once || once.failure().curlCode == 0 ||
            !RetryRule::retryable(static_cast<CURLcode>(once.failure().curlCode)) ||
            !retryTold(in, retry, static_cast<CURLcode>(once.failure().curlCode))) {
            return once;
        }
    }
}

Failure batchFailure(const StepInput& in, const QString& serverText) {
    Failure failure{FailureKind::BatchDownload};
    failure.address = QString::fromStdString(in.transfer.requestAddress);
    failure.serverText = serverText;
    return failure;
}

// `opens`: no request of the fetch came before (its first batches are small ones). The entries
// the list places in packs come first, by Range requests (fetchPackRuns); batches take the rest.
Outcome<void> batchPhase(const StepInput& in, PlanList& plan, FetchAhead& ahead, bool opens) {
    using Ending = RequestEnd::Ending;
    if (Outcome<void> packs = fetchPackRuns(in, plan, ahead); !packs) {
        return packs;
    }
    if (!in.transfer.batchRoute.batches()) {
        return {};  // the host has no batch endpoint: the rest one by one
    }
    int ramp = opens ? 0 : -1;
    in.transfer.requestAddress = in.transfer.mirrors.base().toUtf8().toStdString() + "download.php";
    if (!in.transfer.handle) {
        in.transfer.handle.reset(curl_easy_init());
        if (!in.transfer.handle) {
            // Named by the entry the batch would have begun with.
            Failure failure = Failure::noTransferHandle(
                FailureKind::BatchDownload,
                plan.empty()
                    ? QString()
                    : plan[std::min(in.transfer.receiver.current(), plan.size() - 1)].path);
            failure.address = QString::fromStdString(in.transfer.requestAddress);
            return failure;
        }
    }
    QString retryPath;
    bool retried = false;
    RetryRule broken;  // dropped connections, stalls and busy answers
    bool parallel = in.context.parallelReceive;
    std::size_t i = in.transfer.receiver.current();
    const TooLongWarning warn = [&in](const QString& text) {
        Failure warning{FailureKind::TooLong};
        warning.reason = text;
        in.ports.report(warning);
    };
    while (i < plan.size()) {
        if (stopsHere(in, ahead)) {
            in.transfer.receiver.begin(&plan, i, plan.size());  // where the fetch may go on
            return {};
        }
        const std::size_t end = batchEnd(plan, i, rampedBatchEntries(ramp));
        std::unique_ptr<FetchRequest> request = ahead.take(false, i, end, in.transfer.handle);
        if (!request) {
            request = std::make_unique<FetchRequest>();
            prepareBatch(in, plan, i, end, in.transfer.handle.get(), *request, warn);
            request->ramp = ramp;
            applyLimits(in.transfer.handle.get(), gameFileLimits(in.context), in.context);
            watchStop(in.transfer.handle.get(), in.context);
        }
        in.transfer.requestAddress = request->address;  // of the mirror in use
        std::int64_t expected = 0;
        for (std::size_t k = i; k < end; ++k) {
            expected += plan[k].size;
        }
        in.transfer.receiver.begin(&plan, i, end, QString(), parallel);
        const RequestEnd ended = runRequest(in, plan, ahead, *request, expected, false);
        ramp = nextRamp(ramp);
        const std::size_t at = ended.at;
        // The entry a failure names: the one where the answer stopped.
        const QString& atPath = plan[at < end ? at : end - 1].path;
        switch (ended.ending) {
            case Ending::Complete:
                i = end;
                continue;
            case Ending::AskRest:
                // The listed sizes do not match the answer's streams (the rest is received
                // stream by stream, which does not need them), or an entry passed its listed
                // length and ended as a mismatch: the rest is asked for again from `at`.
                parallel = parallel && !ended.sequentially;
                i = at;
                continue;
            case Ending::ServerAnswer:
                if (BusyAnswer::busy(ended.httpStatus)) {
                    // Asked again from the same entry: of the next mirror at once, else of this
                    // server once it may have room.
                    ahead.drop();
                    if (in.transfer.mirrors.next() ||
                        retryTold(in, broken, CURLE_OK, ended.retryAfter)) {
                        continue;
                    }
                } else if (ended.httpStatus != 0 &&
                           in.transfer.batchRoute.refusedWith(ended.httpStatus)) {
                    // No batch endpoint on this host: the caller fetches the rest one by one.
                    ahead.drop();
                    in.transfer.receiver.begin(&plan, i, plan.size());
                    return {};
                }
                if (ended.httpStatus != 0) {
                    // An error page is not the batch's data: not decoded and not asked for again.
                    Failure failure = batchFailure(in, httpStatusText(ended.httpStatus));
                    failure.httpStatus = ended.httpStatus;
                    return failure;
                }
                break;
            case Ending::BrokeOff:
            case Ending::Failed:
                break;
        }
        ahead.drop();  // what follows is not the request sent ahead
        if (in.context.stopRequested()) {
            return batchFailure(in, ended.serverText);
        }
        if (at > i) {
            broken.progressed();
        }
        if (ended.ending == Ending::Failed) {
            Failure failure = batchFailure(in, QString());
            failure.stopHere(*ended.failure, atPath);
            return failure;
        }
        const bool brokeOff = ended.ending == Ending::BrokeOff && ended.curlCode != 0;
        if (brokeOff && at < end && MirrorList::leaves(ended.curlCode, 0) &&
            in.transfer.mirrors.next()) {
            i = at;  // the rest from the next mirror, at once
            continue;
        }
        if (brokeOff && RetryRule::retryable(static_cast<CURLcode>(ended.curlCode)) && at < end &&
            retryTold(in, broken, static_cast<CURLcode>(ended.curlCode))) {
            // The connection broke off: asked again from the entry where it broke.
            i = at;
            continue;
        }
        const bool endedEarly = ended.ending == Ending::BrokeOff && !brokeOff;
        const bool notBzip2 = ended.ending == Ending::ServerAnswer && !ended.afterLast;
        QString text = brokeOff || endedEarly ? QString() : ended.serverText;
        // A text answer or an early end is asked for again from the entry where it came, once
        // per entry: at most one retry for every entry of the plan.
        if ((notBzip2 || endedEarly) && at < end && (!retried || plan[at].path != retryPath)) {
            retried = true;
            retryPath = plan[at].path;
            i = at;
            continue;
        }
        const bool missing = notBzip2 && text.startsWith(QLatin1String("Missing"));
        if (missing) {
            text = missingName(text, atPath);
        }
        Failure failure = batchFailure(in, text);
        failure.missingAnswer = missing;
        if (endedEarly) {
            failure.endedEarly = true;
            failure.path = atPath;
        }
        if (brokeOff) {
            // The transfer broke off: the entry in progress is the one named.
            failure.curlCode = ended.curlCode;
            failure.curlText = ended.curlText;
            failure.path = atPath;
        }
        return failure;
    }
    return {};
}

// From the receiver's current entry to the end of the plan, or until a digest mismatch stops
// the fetch.
Outcome<void> fetchRest(const StepInput& in, PlanList& plan) {
    // Each request's successor is sent while its answer ends (see RequestPipe).
    FetchAhead ahead(in.transfer.pipe);
    bool singles = false;
    const auto fetchedAlone = [&](std::size_t index) {
        return plan[index].size > singleFetchThreshold || in.transfer.pastCaches ||
               (!in.transfer.batchRoute.batches() && !in.transfer.packRoute.uses(plan[index]));
    };
    // Large entries one by one, then the pack runs and batches; when the host refuses batches,
    // the rest one by one (pack runs still first).
    for (;;) {
        if (stopsHere(in, ahead)) {
            return {};
        }
        while (in.transfer.receiver.current() < plan.size() &&
               fetchedAlone(in.transfer.receiver.current())) {
            singles = true;
            if (Outcome<void> single = singleRequest(in, plan, ahead); !single) {
                return single;
            }
            if (stopsHere(in, ahead)) {
                return {};
            }
        }
        if (in.transfer.receiver.current() >= plan.size()) {
            break;
        }
        if (Outcome<void> batches = batchPhase(in, plan, ahead, !singles); !batches) {
            return batches;
        }
        if (stopsHere(in, ahead)) {
            return {};
        }
        if (in.transfer.batchRoute.batches()) {
            break;
        }
    }
    in.ports.update().setStatus(StatusLine::of(textMayStart));
    in.ports.apply();
    return {};
}

}  // namespace

std::string singleRequestAddress(const QString& address, const QString& path,
                                 const TooLongWarning& warn) {
    return singleRequestAddress(address, path, warn, ".bz2");
}

std::string singleRequestAddress(const QString& address, const QString& path,
                                 const TooLongWarning& warn, const char* suffix) {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    CurlHandle escaper(curl_easy_init());
    if (!escaper) {
        throw std::bad_alloc();
    }
    QString url = address +
                  QString::fromStdString(escapeBytes(escaper.get(), toUtf8(slashed, warn))) +
                  QLatin1String(suffix);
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

Outcome<void> fetchPlan(const StepInput& in, PlanList& plan, bool resume) {
    if (resume) {
        in.transfer.receiver.begin(&plan, in.transfer.receiver.current(), plan.size());
        in.transfer.startRate();
        return fetchRest(in, plan);
    }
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
    return fetchRest(in, plan);
}

}  // namespace quarnel
