
#include "engine/job/checkSignedManifest.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "common/HexBits.h"
#include "engine/job/EngineContext.h"
#include "engine/job/JobTransfer.h"
#include "engine/transfer/BodyInMemory.h"
#include "engine/transfer/watchStop.h"
#include "signing/ManifestSignature.h"
#include "signing/UpdateKey.h"

namespace quarnel {

namespace {

// Hexadecimal digits without prefix, at most 16, read as the bits of a double.
std::optional<double> timestampOf(const char* text) {
    const std::optional<std::uint64_t> bits = hexBits(text);
    if (!bits) {
        return std::nullopt;
    }
    // Keeps the bit pattern instead of converting the number: 3FF0000000000000 becomes 1.0.
    return std::bit_cast<double>(*bits);
}

}  // namespace

double manifestNewestTimestamp(std::string_view manifest) {
    pugi::xml_document doc;
    if (!doc.load_buffer(manifest.data(), manifest.size(), pugi::parse_default,
                         pugi::encoding_utf8)) {
        return 0.0;
    }
    double newest = 0.0;
    const auto consider = [&](pugi::xml_attribute attribute) {
        if (!attribute) {
            return;
        }
        const std::optional<double> t = timestampOf(attribute.value());
        // The comparison is false for NaN, so such a mark is passed over; negative values are too,
        // as the search starts at 0.0.
        if (t && *t > newest) {
            newest = *t;
        }
    };
    const pugi::xml_node root = doc.document_element();
    consider(root.attribute("newest"));
    pugi::xml_node node = root.first_child();
    // A self entry in first place is left out of the search, so its timestamp does not affect the
    // result.
    if (node && std::strcmp(node.name(), "self") == 0) {
        node = node.next_sibling();
    }
    for (; node; node = node.next_sibling()) {
        consider(node.attribute("timestamp"));
    }
    return newest;
}

Outcome<void> checkSignedManifest(const EngineContext& context, const QString& baseAddress,
                                  std::string_view manifest, double stored, JobTransfer& transfer,
                                  std::optional<std::string>* accepted,
                                  std::optional<double>* newest) {
    if (!context.updateKey) {
        return {};
    }
    const QString address = baseAddress + QStringLiteral("files.xml.sig");
    if (!UpdateKey::fromText(context.updateKey->toStdString())) {
        return Failure{FailureKind::ListKeyDamaged};
    }

    BodyInMemory download(ManifestSignature::maxSize);
    const std::string url = address.toUtf8().toStdString();
    prepareTransfer(transfer.handle.get(), url, &BodyInMemory::take, &download, context,
                    transfer.curlError.data());
    // An error answer is a list without a signature, not a lost one.
    curl_easy_setopt(transfer.handle.get(), CURLOPT_FAILONERROR, 0L);
    watchStop(transfer.handle.get(), context);
    const CURLcode rc = transfer.pipe.perform(transfer.handle.get());
    long status = 0;
    curl_easy_getinfo(transfer.handle.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_reset(transfer.handle.get());
    download.guard.rethrow();  // what a callback threw, now that libcurl is out of the way

    // No body for an error answer (the server has no signature); an oversized one reads as a
    // damaged signature.
    std::optional<std::string> signature;
    if (download.tooLarge) {
        signature = std::string();
    } else if (rc != CURLE_OK) {
        Failure failure{FailureKind::ListSignatureLost};
        failure.address = address;
        failure.curlCode = rc;
        failure.curlText = transfer.curlText(rc);
        return failure;
    } else if (status < 300) {
        signature = std::move(download.bytes);
    }
    Outcome<void> checked =
        checkListSignature(context, baseAddress, manifest, signature, stored, newest);
    if (!checked && checked.failure().kind == FailureKind::ListNotSigned) {
        Failure failure = checked.failure();
        failure.httpStatus = status;
        return failure;
    }
    if (checked && accepted) {
        *accepted = std::move(signature);
    }
    return checked;
}

Outcome<void> checkListSignature(const EngineContext& context, const QString& baseAddress,
                                 std::string_view manifest,
                                 const std::optional<std::string>& signature, double stored,
                                 std::optional<double>* known) {
    if (!context.updateKey) {
        return {};
    }
    const std::optional<UpdateKey> key = UpdateKey::fromText(context.updateKey->toStdString());
    if (!key) {
        return Failure{FailureKind::ListKeyDamaged};
    }
    const SignatureCheck check = checkManifestSignature(manifest, signature, *key);
    if (check != SignatureCheck::Valid) {
        Failure failure{FailureKind::ListNotSigned};
        failure.address = baseAddress + QStringLiteral("files.xml.sig");
        failure.signatureCheck = static_cast<int>(check);
        return failure;
    }

    const double newest = known && *known ? **known : manifestNewestTimestamp(manifest);
    if (known) {
        *known = newest;
    }
    if (newest < stored) {
        Failure failure{FailureKind::ListReplayed};
        failure.address = baseAddress + QStringLiteral("files.xml");
        failure.newest = newest;
        failure.stored = stored;
        return failure;
    }
    return {};
}

}  // namespace quarnel
