#include "engine/job/acceptList.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

#include "common/ManifestFormat.h"
#include "common/ManifestRootAttribute.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/addListedMirrors.h"
#include "engine/job/checkSignedManifest.h"
#include "engine/job/fetchList.h"
#include "engine/record/InstallRecord.h"
#include "engine/record/KeptList.h"
#include "engine/record/SignedStamp.h"

namespace quarnel {

namespace {

// What the list's root says besides its entries.
void readRoot(AcceptedList& accepted, std::string_view list) {
    accepted.label = manifestLabel(list);
    accepted.channel = manifestRootAttribute(list, manifest::channelAttribute);
    accepted.notes = manifestRootAttribute(list, manifest::notesAttribute);
    accepted.released = manifestRootAttribute(list, manifest::releasedAttribute);
    accepted.objects = manifestRootAttribute(list, manifest::objectsAttribute);
    accepted.mirrors = manifestRootAttribute(list, manifest::mirrorsAttribute);
}

struct KeptPaths {
    QString list;
    QString plan;
};

// A list the server sent: checked, then kept with its validators (or the old copy dropped).
Outcome<AcceptedList> acceptFresh(const StepInput& in, FetchedList fetched, double stored,
                                  const KeptPaths& paths, const std::string& address) {
    KeptPlan::remove(paths.plan);
    KeptList kept;
    AcceptedList accepted;
    const Outcome<void> checked =
        checkSignedManifest(in.context, in.transfer.mirrors.base(), fetched.bytes, stored,
                            in.transfer, &kept.signature, &accepted.newest);
    if (!checked) {
        return checked.failure();
    }
    accepted.received = fetched.received;
    accepted.key = InstallRecord::keyOf(fetched.bytes);
    readRoot(accepted, fetched.bytes);
    if (fetched.validators.empty()) {
        KeptList::remove(paths.list);
        accepted.bytes = std::move(fetched.bytes);
        return accepted;
    }
    kept.address = address;
    kept.validators = std::move(fetched.validators);
    kept.bytes = std::move(fetched.bytes);
    kept.key = accepted.key;
    // A copy that cannot be written (no room, the data.dat folder not made yet) only costs the
    // next start a whole list.
    if (kept.write(paths.list)) {
        accepted.keep = KeptPlanKey{address, kept.validators, kept.key};
    } else {
        KeptList::remove(paths.list);
    }
    accepted.bytes = std::move(kept.bytes);
    return accepted;
}

// The kept copy a conditional request may name, and its compact plan when one is kept for it.
// Without the operator's key and with a plan, only the copy's header is read; otherwise the
// whole copy, checked against its key. Nothing when there is no usable copy.
std::optional<KeptList> readKept(const StepInput& in, const KeptPaths& paths,
                                 const std::string& address, std::optional<KeptPlanView>& plan) {
    std::optional<KeptList> kept = KeptList::readHead(paths.list);
    const bool signedList = in.context.updateKey.has_value();
    if (!kept || kept->address != address || kept->validators.empty() ||
        (signedList && !kept->signature)) {
        return std::nullopt;
    }
    plan = KeptPlanView::open(paths.plan, KeptPlanKey{address, kept->validators, kept->key});
    if (plan && signedList && !plan->newest()) {
        plan.reset();  // kept before the launcher had a key: read the list once more
    }
    if (plan && !signedList) {
        return kept;
    }
    std::optional<KeptList> whole = KeptList::read(paths.list);
    if (!whole || whole->key != kept->key) {
        plan.reset();
        return std::nullopt;
    }
    return whole;
}

Outcome<AcceptedList> acceptFetched(const StepInput& in, double stored) {
    const KeptPaths paths{KeptList::pathFor(in.context.gameFolder, in.settings.gameExe),
                          KeptPlan::pathFor(in.context.gameFolder, in.settings.gameExe)};
    const std::string address = in.settings.address.toUtf8().toStdString() + manifest::fileName;
    KeptList::removeTemporary(paths.list);
    KeptPlan::removeTemporary(paths.plan);
    std::optional<KeptPlanView> plan;
    // Full check trusts nothing kept: the list is asked for whole, whatever the server's
    // validators would say.
    std::optional<KeptList> kept =
        in.settings.fullCheck ? std::nullopt : readKept(in, paths, address, plan);
    if (kept) {
        Outcome<FetchedList> fetched = fetchList(in, &kept->validators);
        if (!fetched) {
            return fetched.failure();
        }
        if (!fetched.value().unchanged) {
            return acceptFresh(in, std::move(fetched.value()), stored, paths, address);
        }
        AcceptedList accepted;
        accepted.newest = plan ? plan->newest() : std::nullopt;
        const Outcome<void> checked =
            checkListSignature(in.context, in.settings.address, kept->bytes, kept->signature,
                               stored, &accepted.newest);
        if (checked) {
            const std::string_view head = kept->bytes.empty() ? kept->listHead : kept->bytes;
            readRoot(accepted, head);
            accepted.key = kept->key;
            accepted.keep = KeptPlanKey{address, kept->validators, kept->key};
            accepted.bytes = std::move(kept->bytes);
            accepted.plan = std::move(plan);
            return accepted;
        }
        if (checked.failure().kind != FailureKind::ListNotSigned) {
            return checked.failure();
        }
        // The kept signature does not hold for this launcher's key: the list is asked for anew.
    }
    for (;;) {
        Outcome<FetchedList> fetched = fetchList(in);
        if (!fetched) {
            return fetched.failure();
        }
        Outcome<AcceptedList> accepted =
            acceptFresh(in, std::move(fetched.value()), stored, paths, address);
        // A host whose list is older than the one already verified (a mirror not yet synced, or
        // one replaying an old list), or not signed by the game's key, is passed over for the
        // next mirror; the last one's refusal is the job's.
        const bool refused = !accepted && (accepted.failure().kind == FailureKind::ListReplayed ||
                                           accepted.failure().kind == FailureKind::ListNotSigned);
        if (!refused || !in.transfer.mirrors.next()) {
            return accepted;
        }
    }
}

// With the operator's key, a signed list is kept from going back past the newest one accepted.
Outcome<AcceptedList> acceptSigned(const StepInput& in, double stored) {
    if (!in.context.updateKey) {
        return acceptFetched(in, stored);
    }
    // A signed list is kept from going back past the newest one accepted, fetched or not.
    const QString signedStamp =
        SignedStamp::pathFor(in.context.gameFolder, in.settings.gameExe, in.settings.channel);
    Outcome<AcceptedList> accepted =
        acceptFetched(in, std::max(stored, SignedStamp::read(signedStamp)));
    if (accepted && accepted.value().newest) {
        SignedStamp::keep(signedStamp, *accepted.value().newest, std::time(nullptr),
                          in.context.gameFolder);
    }
    return accepted;
}

}  // namespace

Outcome<AcceptedList> acceptList(const StepInput& in, double stored) {
    Outcome<AcceptedList> accepted = acceptSigned(in, stored);
    if (accepted) {
        in.transfer.contentCopies.announce(accepted.value().objects);
        if (accepted.value().mirrors == manifest::mirrorsFileName) {
            addListedMirrors(in);  // the list is verified: the server in use is the right one
        }
    }
    return accepted;
}

}  // namespace quarnel
