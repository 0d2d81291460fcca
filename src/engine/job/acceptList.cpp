#include "engine/job/acceptList.h"

#include <optional>
#include <utility>

#include "common/ManifestFormat.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/checkSignedManifest.h"
#include "engine/job/fetchList.h"
#include "engine/record/KeptList.h"

namespace quarnel {

namespace {

// A list the server sent: checked, then kept with its validators (or the old copy dropped).
Outcome<AcceptedList> acceptFresh(const StepInput& in, FetchedList fetched, double stored,
                                  const QString& keptPath, const std::string& address) {
    KeptList kept;
    const Outcome<void> checked = checkSignedManifest(
        in.context, in.settings.address, fetched.bytes, stored, in.transfer, &kept.signature);
    if (!checked) {
        return checked.failure();
    }
    if (fetched.validators.empty()) {
        KeptList::remove(keptPath);
        return AcceptedList{std::move(fetched.bytes), fetched.received};
    }
    kept.address = address;
    kept.validators = std::move(fetched.validators);
    kept.bytes = std::move(fetched.bytes);
    // A copy that cannot be written (no room, the data.dat folder not made yet) only costs the
    // next start a whole list.
    if (!kept.write(keptPath)) {
        KeptList::remove(keptPath);
    }
    return AcceptedList{std::move(kept.bytes), fetched.received};
}

}  // namespace

Outcome<AcceptedList> acceptList(const StepInput& in, double stored) {
    const QString keptPath = KeptList::pathFor(in.context.gameFolder, in.settings.gameExe);
    const std::string address = in.settings.address.toUtf8().toStdString() + manifest::fileName;
    KeptList::removeTemporary(keptPath);
    std::optional<KeptList> kept = KeptList::read(keptPath);
    if (kept && (kept->address != address || kept->validators.empty() ||
                 (in.context.updateKey && !kept->signature))) {
        kept.reset();
    }
    if (kept) {
        Outcome<FetchedList> fetched = fetchList(in, &kept->validators);
        if (!fetched) {
            return fetched.failure();
        }
        if (!fetched.value().unchanged) {
            return acceptFresh(in, std::move(fetched.value()), stored, keptPath, address);
        }
        const Outcome<void> checked = checkListSignature(in.context, in.settings.address,
                                                         kept->bytes, kept->signature, stored);
        if (checked) {
            return AcceptedList{std::move(kept->bytes), 0};
        }
        if (checked.failure().kind != FailureKind::ListNotSigned) {
            return checked.failure();
        }
        // The kept signature does not hold for this launcher's key: the list is asked for anew.
    }
    Outcome<FetchedList> fetched = fetchList(in);
    if (!fetched) {
        return fetched.failure();
    }
    return acceptFresh(in, std::move(fetched.value()), stored, keptPath, address);
}

}  // namespace quarnel
