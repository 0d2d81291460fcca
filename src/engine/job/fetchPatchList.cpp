#include "engine/job/fetchPatchList.h"

#include <optional>
#include <string>

#include "engine/job/JobTransfer.h"
#include "engine/job/fetchSmallFile.h"
#include "engine/transfer/RequestPipe.h"
#include "engine/transfer/watchStop.h"

namespace quarnel {

namespace {

constexpr std::size_t patchListLimit = 16u << 20;

QString patchListAddress(const StepInput& in) {
    return in.transfer.mirrors.base() + QStringLiteral("patches.xml");
}

}  // namespace

void sendPatchListAhead(const StepInput& in) {
    JobTransfer& transfer = in.transfer;
    if (!in.context.usePatches || !in.context.sendAhead || !transfer.pipe.sendsAhead() ||
        in.context.maxReceiveRate > 0 || transfer.smallAhead) {
        return;
    }
    auto ahead = std::make_unique<SmallFileAhead>(
        transfer.pipe, patchListAddress(in).toUtf8().toStdString(), patchListLimit);
    ahead->handle.reset(curl_easy_init());
    if (!ahead->handle) {
        return;  // asked for in its turn
    }
    CURL* const handle = ahead->handle.get();
    prepareTransfer(handle, ahead->address, &BodyInMemory::take, &ahead->body, in.context,
                    ahead->error.data());
    watchStop(handle, in.context);
    if (ahead->address.rfind("http://", 0) == 0) {
        // Sent while the list's connection is still being made, the request would wait to learn
        // whether that connection takes streams, and then for the whole list. A plain HTTP
        // connection never does: the patch list opens one of its own at once.
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    }
    if (transfer.pipe.send(handle, &BodyInMemory::take, &ahead->body, patchListLimit)) {
        transfer.smallAhead = std::move(ahead);
    } else {
        ahead->handle.reset();
    }
}

PatchList fetchPatchList(const StepInput& in, QString& why) {
    const QString address = patchListAddress(in);
    const std::optional<std::string> list = fetchSmallFile(in, address, patchListLimit, why);
    if (!list) {
        return {};
    }
    if (const std::optional<QString> refused = refusedSignature(in, address, *list)) {
        why = *refused;
        return {};
    }
    return PatchList::read(*list);
}

}  // namespace quarnel
