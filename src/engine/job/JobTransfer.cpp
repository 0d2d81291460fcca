#include "engine/job/JobTransfer.h"

#include "engine/job/JobPorts.h"

namespace quarnel {

JobTransfer::JobTransfer(JobPorts& p, const GameDirectory& folder, FileReceiver::Hooks hooks)
    : ports(p), receiver(folder, std::move(hooks)) {}

QString JobTransfer::curlText(CURLcode rc) const {
    if (rc == CURLE_OPERATION_TIMEDOUT && pipe.endedSilent().count() > 0) {
        // Ended by the pipe, not by libcurl: its error buffer says nothing of it.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(pipe.endedSilent()).count();
        return QStringLiteral("No data received for %1 s").arg(seconds);
    }
    return QString::fromUtf8(curlError[0] ? curlError.data() : curl_easy_strerror(rc));
}

void JobTransfer::startRate() {
    rateStart = std::chrono::steady_clock::now();
    bytesAtLastRate = receiver.bytesReceived();
}

void JobTransfer::fileProgress(std::int64_t filePosition) {
    const std::int64_t received = receiver.bytesReceived();
    ports.update()
        .setFilePosition(filePosition >= 0 ? filePosition : receiver.consumedForEntry())
        .setTotalPosition(received)
        .setTransfer(TransferLine::files(received, bytesToFetch));
    // A kept part counts as received at once, but not as received now (the rate).
    bytesAtLastRate += receiver.takeKept();
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - rateStart).count();
    if (elapsed > 1.0) {
        ports.update().setRate(static_cast<double>(received - bytesAtLastRate) / elapsed);
        rateStart = now;
        bytesAtLastRate = received;
    }
    // Handed over at most once a frame, and at the last byte: each hand-off waits for the
    // window's thread, and an answer of many small blocks spent more time waiting there than
    // receiving (a block every few microseconds on loopback). What is pending goes with the next.
    if (now - lastApply >= applyInterval || received >= bytesToFetch) {
        lastApply = now;
        ports.apply();
    }
}

}  // namespace quarnel
