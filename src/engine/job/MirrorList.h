#pragma once

#include <curl/curl.h>
#include <QString>
#include <QStringList>

namespace quarnel {

// The base addresses a job may fetch from, each ending with "/": the server's, then the
// operator's mirrors in the order given. Every request of the job goes to the one in use; a
// mirror that fails in a way another host may not (MirrorList::leaves) is left for the next one,
// once, for the rest of the job. Every file is checked by its digest and the list by its
// signature where signing is on, so which host served a byte does not matter.
class MirrorList {
  public:
    MirrorList() = default;
    // `address` first, then each of `mirrors` that ends with "/" and is not named before.
    MirrorList(const QString& address, const QStringList& mirrors);

    // The base address in use (empty for a list made without one).
    const QString& base() const { return bases_.empty() ? empty_ : bases_[at_]; }
    // Whether a base address follows the one in use.
    bool hasNext() const { return at_ + 1 < bases_.size(); }
    // Moves on to the next base address; false (nothing changes) when there is none.
    bool next();
    // Appends `mirror` after the others when it ends with "/" and is not named yet; whether it
    // was added.
    bool add(const QString& mirror);

    // A failure of the host rather than of the request: it refuses connections, its connection
    // broke or stalled (`curlCode`), or it answered busy (`httpStatus` 502, 503, 504).
    static bool leaves(int curlCode, long httpStatus);

  private:
    QStringList bases_;
    qsizetype at_ = 0;
    QString empty_;
};

}  // namespace quarnel
