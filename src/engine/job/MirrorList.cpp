/*
 * Holds the job's base addresses in one list and an index that only moves forward. leaves() just
 * classifies a failure; moving on takes a separate call to next().
 */
#include "engine/job/MirrorList.h"

#include "engine/transfer/BusyAnswer.h"
#include "engine/transfer/RetryRule.h"

namespace quarnel {

MirrorList::MirrorList(const QString& address, const QStringList& mirrors) {
    // Taken without add()'s checks, so index 0 names an entry from the start.
    bases_.append(address);
    for (const QString& mirror : mirrors) {
        add(mirror);
    }
}

bool MirrorList::add(const QString& mirror) {
    // Every request address is a base address and a relative part.
    if (!mirror.endsWith(QLatin1Char('/')) || bases_.contains(mirror)) {
        return false;
    }
    bases_.append(mirror);
    return true;
}

bool MirrorList::next() {
    if (!hasNext()) {
        return false;
    }
    ++at_;
    return true;
}

bool MirrorList::leaves(int curlCode, long httpStatus) {
    if (BusyAnswer::busy(httpStatus)) {
        return true;
    }
    const auto rc = static_cast<CURLcode>(curlCode);
    // Both connection codes count whatever RetryRule says of them.
    return rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
           (rc != CURLE_OK && RetryRule::retryable(rc));
}

}  // namespace quarnel
