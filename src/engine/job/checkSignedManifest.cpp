#include "engine/job/checkSignedManifest.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "engine/signing/ManifestSignature.h"
#include "engine/job/UpdateJob.h"
#include "engine/signing/UpdateKey.h"

namespace quarnel {

namespace {

struct SignatureDownload {
    std::string bytes;
    bool tooLarge = false;
};

std::size_t onSignatureData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<SignatureDownload*>(user);
    const std::size_t n = size * count;
    if (download.bytes.size() + n > ManifestSignature::maxSize) {
        download.tooLarge = true;
        return 0;
    }
    download.bytes.append(data, n);
    return n;
}

// Hexadecimal digits without prefix, at most 16, read as the bits of a double.
std::optional<double> timestampOf(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 16) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        if (v < 0) {
            return std::nullopt;
        }
        bits = (bits << 4) | static_cast<std::uint64_t>(v);
    }
    return std::bit_cast<double>(bits);
}

// Refuses the list as a failed fetch of it.
bool refuse(UpdateJob& job, const QString& text, const QString& detail) {
    job.failureDetail = detail;
    job.update.statusTag = textCouldNotUpdate;
    job.message(text, unableToDownload, MessageIcon::Error);
    job.update.setStatus(textCouldNotUpdate, job.text(textCouldNotUpdate));
    job.apply();
    return false;
}

}  // namespace

QString notSignedText(const QString& reason) {
    return QStringLiteral(
               "The update list is not signed by the game's key (%1). Nothing was "
               "updated.")
        .arg(reason);
}

QString replayedText() {
    return QStringLiteral(
        "The update list is older than the one this game already has; it was "
        "refused as a replayed list. Nothing was updated.");
}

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
        if (t && *t > newest) {
            newest = *t;
        }
    };
    const pugi::xml_node root = doc.document_element();
    consider(root.attribute("newest"));
    pugi::xml_node node = root.first_child();
    if (node && std::strcmp(node.name(), "self") == 0) {
        node = node.next_sibling();
    }
    for (; node; node = node.next_sibling()) {
        consider(node.attribute("timestamp"));
    }
    return newest;
}

bool checkSignedManifest(UpdateJob& job) {
    if (!job.context.updateKey) {
        return true;
    }
    const QString address = job.settings.address + QStringLiteral("files.xml.sig");
    const std::optional<UpdateKey> key = UpdateKey::fromText(job.context.updateKey->toStdString());
    if (!key) {
        return refuse(job, notSignedText(QStringLiteral("the launcher's own key is damaged")),
                      QStringLiteral("the launcher's public key is damaged; every update list "
                                     "is refused"));
    }

    SignatureDownload download;
    const std::string url = address.toUtf8().toStdString();
    prepareTransfer(job.handle.get(), url, &onSignatureData, &download, job.context,
                    job.curlError.data());
    const CURLcode rc = curl_easy_perform(job.handle.get());
    long status = 0;
    curl_easy_getinfo(job.handle.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_reset(job.handle.get());

    // No body for an error answer (the server has no signature); an oversized one reads as a
    // damaged signature.
    std::optional<std::string> signature;
    if (download.tooLarge) {
        signature = std::string();
    } else if (rc != CURLE_OK) {
        const QString why =
            QString::fromUtf8(job.curlError[0] ? job.curlError.data() : curl_easy_strerror(rc));
        return refuse(job, notSignedText(QStringLiteral("its signature could not be downloaded")),
                      QStringLiteral("%1: %2").arg(address, why));
    } else if (status < 400) {
        signature = std::move(download.bytes);
    }

    const SignatureCheck check = checkManifestSignature(job.manifest, signature, *key);
    if (check != SignatureCheck::Valid) {
        const QString reason = QString::fromStdString(describe(check));
        QString detail = QStringLiteral("%1: %2").arg(address, reason);
        if (status >= 400) {
            detail += QStringLiteral(" (HTTP %1)").arg(status);
        }
        return refuse(job, notSignedText(reason), detail);
    }

    const double stored = job.storedStamp ? *job.storedStamp : 0.0;
    const double newest = manifestNewestTimestamp(job.manifest);
    if (newest < stored) {
        return refuse(job, replayedText(),
                      QStringLiteral("%1files.xml is signed but older (newest timestamp %2) than "
                                     "the list already applied (stored stamp %3 in data.dat); "
                                     "refused as a replay")
                          .arg(job.settings.address)
                          .arg(newest, 0, 'f', 6)
                          .arg(stored, 0, 'f', 6));
    }
    return true;
}

}  // namespace quarnel
