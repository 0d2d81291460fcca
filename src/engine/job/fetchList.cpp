#include "engine/job/fetchList.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/ManifestFormat.h"
#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/MirrorList.h"
#include "engine/job/fetchPatchList.h"
#include "engine/ports/TextId.h"
#include "engine/transfer/BusyAnswer.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/RetryRule.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/watchStop.h"

namespace quarnel {

namespace {

// The shortest time between two progress displays while pieces arrive.
constexpr std::chrono::milliseconds frame{15};
constexpr long manifestBufferBytes = 256L * 1024;

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// The request headers that ask the server for the list only when it differs from the copy the
// validators came from; none without validators.
HeaderList conditionalHeaders(const ListValidators* ask) {
    HeaderList headers;
    if (!ask) {
        return headers;
    }
    const auto add = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            // Once the list has an entry, curl_slist_append returns the same head again. Without
            // the release, reset would free the very list it is given. When the append fails, the
            // old list stays owned and the header is left out.
            static_cast<void>(headers.release());
            headers.reset(grown);
        }
    };
    if (!ask->etag.empty()) {
        add("If-None-Match: " + ask->etag);
    }
    if (!ask->lastModified.empty()) {
        add("If-Modified-Since: " + ask->lastModified);
    }
    return headers;
}

// The body bytes received so far, before their content decoding.
std::int64_t receivedBytes(const ListDownload& download) {
    // Stays 0 if libcurl cannot give the figure.
    curl_off_t received = 0;
    curl_easy_getinfo(download.in.transfer.handle.get(), CURLINFO_SIZE_DOWNLOAD_T, &received);
    return static_cast<std::int64_t>(received);
}

// The value of the header `line` when it is the header `name` (case ignored), without the
// blanks around it; nothing otherwise.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
    // The size test comes first so that the index is in range. The colon must follow the name
    // directly, so a longer header name that merely begins alike does not match.
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The casts are needed because tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
            return std::nullopt;
        }
    }
    // The view points into the caller's line, so a value to be kept must be copied. Quotes remain:
    // the line ETag: "abc" yields "abc" with both quote marks, as If-None-Match needs it.
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                              value.back() == '\n')) {
        value.remove_suffix(1);
    }
    return value;
}

// One request for the list; `retryAfter` is set to a 503 answer's Retry-After, if it had one.
Outcome<FetchedList> fetchListOnce(const StepInput& in, const ListValidators* ask,
                                   std::optional<std::chrono::seconds>& retryAfter) {
    JobPorts& ports = in.ports;
    JobTransfer& transfer = in.transfer;
    ports.update().setStatus(StatusLine::of(textDownloadingList));
    ports.apply();
    transfer.requestAddress =
        in.transfer.mirrors.base().toUtf8().toStdString() + manifest::fileName;
    ListDownload download(in);
    prepareTransfer(transfer.handle.get(), transfer.requestAddress, &onManifestData, &download,
                    in.context, transfer.curlError.data());
    watchStop(transfer.handle.get(), in.context);
    curl_easy_setopt(transfer.handle.get(), CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(transfer.handle.get(), CURLOPT_HEADERDATA, &download);
    // Each delivered piece waits for the window to show it: a list of 100,000 entries arrives in
    // a few dozen pieces rather than hundreds.
    curl_easy_setopt(transfer.handle.get(), CURLOPT_BUFFERSIZE, manifestBufferBytes);
    // A list compresses to a fraction; libcurl decodes it before onManifestData sees it.
    curl_easy_setopt(transfer.handle.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
    // The player's cap and the trickle floor hold for the list as for the game's files.
    applyLimits(transfer.handle.get(), gameFileLimits(in.context), in.context);
    const HeaderList conditions = conditionalHeaders(ask);
    if (conditions) {
        curl_easy_setopt(transfer.handle.get(), CURLOPT_HTTPHEADER, conditions.get());
    }
    ports.update().clearRate();
    ports.apply();
    transfer.startRate();
    // An installed folder (a conditional request) is likely to be patched when its list changed:
    // the patch list leaves together with the list, on a connection of its own, so that it has
    // arrived when the list is read (unread when the list is unchanged).
    if (ask) {
        transfer.pipe.send(transfer.handle.get(), &onManifestData, &download);
        sendPatchListAhead(in);
    }
    const CURLcode rc = transfer.pipe.run(transfer.handle.get(), &onManifestData, &download, 0, {});
    long status = 0;
    curl_easy_getinfo(transfer.handle.get(), CURLINFO_RESPONSE_CODE, &status);
    const long refused = refusedStatus(transfer.handle.get(), rc);
    if (refused == 503) {
        retryAfter = BusyAnswer::retryAfter(transfer.handle.get());
    }
    const std::int64_t received = receivedBytes(download);
    if (rc == CURLE_OK && !download.tooLarge && refused == 0 && download.shownLength != received) {
        showManifestProgress(download);
    }
    curl_easy_reset(transfer.handle.get());
    download.guard.rethrow();  // what a callback threw, now that libcurl is out of the way
    if (ask && rc == CURLE_OK && status == 304) {
        transfer.smallAhead.reset();  // no patch: the patch list's answer is not read on
        FetchedList fetched;
        fetched.unchanged = true;
        return fetched;
    }
    if (refused != 0) {
        Failure failed{FailureKind::ListDownload};
        failed.address = QString::fromStdString(transfer.requestAddress);
        failed.httpStatus = refused;
        failed.reason = httpStatusText(refused);
        return failed;
    }
    if (rc == CURLE_OK && !download.tooLarge) {
        FetchedList fetched;
        fetched.bytes = std::move(download.bytes);
        fetched.validators = std::move(download.validators);
        fetched.received = received;
        return fetched;
    }
    Failure failed{download.tooLarge ? FailureKind::ListTooLarge : FailureKind::ListDownload};
    failed.address = QString::fromStdString(transfer.requestAddress);
    if (download.tooLarge) {
        failed.limitBytes = in.context.maxManifestBytes;
    } else {
        failed.curlCode = rc;
        failed.curlText = transfer.curlText(rc);
    }
    return failed;
}

}  // namespace

Outcome<FetchedList> fetchList(const StepInput& in, const ListValidators* ask) {
    RetryRule retry;
    for (;;) {
        std::optional<std::chrono::seconds> retryAfter;
        Outcome<FetchedList> fetched = fetchListOnce(in, ask, retryAfter);
        // A host that refuses connections, breaks off, stalls or is busy is left for the next
        // mirror at once.
        if (!fetched &&
            MirrorList::leaves(fetched.failure().curlCode, fetched.failure().httpStatus) &&
            in.transfer.mirrors.next()) {
            continue;
        }
        // A 503 that says when to come back, soon enough to wait for with the window busy, is
        // asked again; without one (a maintenance page) or with a longer one it is the failed
        // list download at once, and the game can be started as it is.
        if (fetched || !retryAfter || *retryAfter > BusyAnswer::longestWait ||
            !retry.again(
                in.context,
                [&in](std::chrono::milliseconds pause, int attempt, int attempts) {
                    // The next attempt shows "downloading list" again.
                    in.ports.update().setStatus(StatusLine::retryingBusy(
                        std::chrono::ceil<std::chrono::seconds>(pause).count(), attempt, attempts));
                    in.ports.apply();
                },
                *retryAfter)) {
            return fetched;
        }
    }
}

std::size_t onManifestData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<ListDownload*>(user);
    const std::size_t n = size * count;
    return download.guard.run([&]() -> std::size_t {
        if (static_cast<std::int64_t>(download.bytes.size() + n) >
            download.in.context.maxManifestBytes) {
            download.tooLarge = true;
            return 0;
        }
        download.bytes.append(data, n);
        const auto now = std::chrono::steady_clock::now();
        if (download.shownLength != 0 && now - download.shownAt < frame) {
            return n;  // shown with a later piece, or when the transfer ends
        }
        download.shownAt = now;
        showManifestProgress(download);
        return n;
    });
}

void showManifestProgress(ListDownload& download) {
    const std::int64_t length = receivedBytes(download);
    download.shownLength = length;
    // The lower bound keeps the division below from dividing by zero when no time has measurably
    // passed.
    const double elapsed =
        std::max(1e-9, std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                     download.in.transfer.rateStart)
                           .count());
    // The list's transfer line reads the total bar's maximum when it is drawn.
    download.in.ports.update()
        .setFilePosition(length)
        .setTotalPosition(length)
        .setRate(static_cast<double>(length) / elapsed)
        .setTransfer(TransferLine::list(length));
    download.in.ports.apply();
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<ListDownload*>(user);
    const std::size_t n = size * count;
    return download.guard.run([&]() -> std::size_t {
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            download.validators = {};  // a new answer (after a redirect or an interim one)
            return n;
        }
        if (const auto etag = headerValue(line, "ETag")) {
            download.validators.etag.assign(*etag);
            return n;
        }
        if (const auto modified = headerValue(line, "Last-Modified")) {
            download.validators.lastModified.assign(*modified);
            return n;
        }
        if (line.find("Content-Length:") == std::string_view::npos) {
            return n;
        }
        std::size_t i = line.find(':') + 1;
        while (i < n && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::int64_t length = 0;
        bool any = false;
        while (i < n && line[i] >= '0' && line[i] <= '9' && length <= (INT64_MAX - 9) / 10) {
            length = length * 10 + (line[i] - '0');
            any = true;
            ++i;
        }
        if (!any) {
            return n;
        }
        if (length > download.in.context.maxManifestBytes) {
            download.tooLarge = true;
            return 0;
        }
        download.bytes.reserve(static_cast<std::size_t>(length));
        download.in.ports.update()
            .setFilePosition(0)
            .setFileMax(length)
            .setTotalPosition(0)
            .setTotalMax(length);
        download.in.ports.apply();
        return n;
    });
}

}  // namespace quarnel
