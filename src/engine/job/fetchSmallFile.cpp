/*
 * Fetches small bodies into memory over the job's shared libcurl handle, and checks a body against
 * a detached signature that it fetches the same way. The handle is created on first need and reset
 * around each transfer, so options don't carry over between requests.
 */
#include "engine/job/fetchSmallFile.h"

#include "engine/failure/Failure.h"
#include "engine/job/JobTransfer.h"
#include "engine/transfer/BodyInMemory.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/watchStop.h"
#include "signing/ManifestSignature.h"
#include "signing/UpdateKey.h"

namespace quarnel {

std::optional<std::string> fetchSmallFile(const StepInput& in, const QString& address,
                                          std::size_t limit, QString& why) {
    JobTransfer& transfer = in.transfer;
    if (!transfer.handle) {
        transfer.handle.reset(curl_easy_init());
        if (!transfer.handle) {
            Failure failure = Failure::noTransferHandle(FailureKind::EntryDownload);
            failure.address = address;
            why = describeFailure(failure);
            return std::nullopt;
        }
    }
    curl_easy_reset(transfer.handle.get());
    BodyInMemory download(limit);
    const std::string url = address.toUtf8().toStdString();
    prepareTransfer(transfer.handle.get(), url, &BodyInMemory::take, &download, in.context,
                    transfer.curlError.data());
    watchStop(transfer.handle.get(), in.context);
    const CURLcode rc = transfer.pipe.perform(transfer.handle.get());
    const long refused = refusedStatus(transfer.handle.get(), rc);
    // Drops the options that point at locals such as `download` before those go out of scope;
    // libcurl keeps live connections across a reset.
    curl_easy_reset(transfer.handle.get());
    download.guard.rethrow();  // what a callback threw, now that libcurl is out of the way
    if (refused == 404 || refused == 410) {
        return std::nullopt;  // the server has none: not worth a word
    }
    if (refused != 0) {
        why = QStringLiteral("%1: %2").arg(address, httpStatusText(refused));
        return std::nullopt;
    }
    // Tested ahead of `rc`, so a body over the limit gets this message whatever code curl
    // returned.
    if (download.tooLarge) {
        why = QStringLiteral("%1: larger than %2 bytes").arg(address).arg(limit);
        return std::nullopt;
    }
    if (rc != CURLE_OK) {
        why = QStringLiteral("%1: %2").arg(address, transfer.curlText(rc));
        return std::nullopt;
    }
    return std::move(download.bytes);
}

std::optional<QString> refusedSignature(const StepInput& in, const QString& address,
                                        std::string_view bytes) {
    if (!in.context.updateKey) {
        return std::nullopt;
    }
    const std::optional<UpdateKey> key = UpdateKey::fromText(in.context.updateKey->toStdString());
    QString ignored;
    // A 404 and a failed transfer both leave `signature` empty, and the check below receives it
    // that way.
    const std::optional<std::string> signature =
        fetchSmallFile(in, address + QStringLiteral(".sig"), ManifestSignature::maxSize, ignored);
    // A key text that does not parse counts as a mismatch, so a malformed key refuses the file
    // instead of skipping the check.
    const SignatureCheck check =
        key ? checkManifestSignature(bytes, signature, *key) : SignatureCheck::Mismatch;
    if (check == SignatureCheck::Valid) {
        return std::nullopt;
    }
    return QStringLiteral("%1: %2").arg(address, QString::fromStdString(describe(check)));
}

}  // namespace quarnel
