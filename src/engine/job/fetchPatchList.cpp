#include "engine/job/fetchPatchList.h"

#include <optional>
#include <string>

#include "engine/job/fetchSmallFile.h"
#include "signing/ManifestSignature.h"
#include "signing/UpdateKey.h"

namespace quarnel {

namespace {

constexpr std::size_t patchListLimit = 16u << 20;

}  // namespace

PatchList fetchPatchList(const StepInput& in, QString& why) {
    const QString address = in.settings.address + QStringLiteral("patches.xml");
    const std::optional<std::string> list = fetchSmallFile(in, address, patchListLimit, why);
    if (!list) {
        return {};
    }
    if (in.context.updateKey) {
        const std::optional<UpdateKey> key =
            UpdateKey::fromText(in.context.updateKey->toStdString());
        QString ignored;
        const std::optional<std::string> signature = fetchSmallFile(
            in, address + QStringLiteral(".sig"), ManifestSignature::maxSize, ignored);
        const SignatureCheck check =
            key ? checkManifestSignature(*list, signature, *key) : SignatureCheck::Mismatch;
        if (check != SignatureCheck::Valid) {
            why = QStringLiteral("%1: %2").arg(address, QString::fromStdString(describe(check)));
            return {};
        }
    }
    return PatchList::read(*list);
}

}  // namespace quarnel
