/*
 * Reduces a failed download, a digest mismatch and undecodable text to the same empty result; the
 * reason gathered in `why` is dropped.
 */
#include "engine/job/fetchReleaseNotes.h"

#include "common/ManifestFormat.h"
#include "common/ManifestWriter.h"
#include "common/Md5.h"
#include "engine/job/fetchSmallFile.h"

namespace quarnel {

std::optional<QString> fetchReleaseNotes(const StepInput& in, const std::string& digest) {
    QString why;
    const std::optional<std::string> bytes = fetchSmallFile(
        in, in.settings.address + QLatin1String(manifest::notesFileName), 64 * 1024, why);
    if (!bytes || hashHex(md5Of(*bytes)) != digest) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size()));
    // QString::fromUtf8 replaces invalid bytes instead of failing: a lone FF would come back as EF
    // BF BD and differ here.
    if (text.toUtf8() != QByteArray::fromStdString(*bytes)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace quarnel
