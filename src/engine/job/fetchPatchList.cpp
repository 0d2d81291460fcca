#include "engine/job/fetchPatchList.h"

#include <optional>
#include <string>

#include "engine/job/JobTransfer.h"
#include "engine/job/fetchSmallFile.h"

namespace quarnel {

namespace {

constexpr std::size_t patchListLimit = 16u << 20;

}  // namespace

PatchList fetchPatchList(const StepInput& in, QString& why) {
    const QString address = in.transfer.mirrors.base() + QStringLiteral("patches.xml");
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
