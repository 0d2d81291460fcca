#include "engine/job/fetchList.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "common/ManifestFormat.h"
#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/ports/TextId.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/watchStop.h"

namespace quarnel {

namespace {

constexpr std::chrono::milliseconds frame{15};
constexpr long manifestBufferBytes = 256L * 1024;

}  // namespace

Outcome<std::string> fetchList(const StepInput& in) {
    JobPorts& ports = in.ports;
    JobTransfer& transfer = in.transfer;
    ports.update().setStatus(StatusLine::of(textDownloadingList));
    ports.apply();
    transfer.requestAddress = in.settings.address.toUtf8().toStdString() + manifest::fileName;
    ListDownload download(in);
    prepareTransfer(transfer.handle.get(), transfer.requestAddress, &onManifestData, &download,
                    in.context, transfer.curlError.data());
    watchStop(transfer.handle.get(), in.context);
    curl_easy_setopt(transfer.handle.get(), CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(transfer.handle.get(), CURLOPT_HEADERDATA, &download);
    // Each delivered piece waits for the window to show it: a list of 100,000 entries arrives in
    // a few dozen pieces rather than hundreds.
    curl_easy_setopt(transfer.handle.get(), CURLOPT_BUFFERSIZE, manifestBufferBytes);
    ports.update().clearRate();
    ports.apply();
    transfer.startRate();
    const CURLcode rc = curl_easy_perform(transfer.handle.get());
    const long refused = refusedStatus(transfer.handle.get(), rc);
    curl_easy_reset(transfer.handle.get());
    if (refused != 0) {
        Failure failed{FailureKind::ListDownload};
        failed.address = QString::fromStdString(transfer.requestAddress);
        failed.httpStatus = refused;
        failed.reason = httpStatusText(refused);
        return failed;
    }
    if (rc == CURLE_OK && !download.tooLarge) {
        if (download.shownLength != download.bytes.size()) {
            showManifestProgress(download);
        }
        return std::move(download.bytes);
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

std::size_t onManifestData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<ListDownload*>(user);
    const std::size_t n = size * count;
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
}

void showManifestProgress(ListDownload& download) {
    download.shownLength = download.bytes.size();
    const auto length = static_cast<std::int64_t>(download.bytes.size());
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
    const std::string_view line(data, n);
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
}

}  // namespace quarnel
