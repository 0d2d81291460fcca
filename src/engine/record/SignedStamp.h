#pragma once

#include <QString>
#include <ctime>

namespace quarnel {

// The newest timestamp of the last update list whose signature held, kept beside data.dat in the
// same 8-byte form ("quarnel-signed.dat"). data.dat moves only once a fetch is complete; this
// one moves as soon as a signed list is accepted, before anything is fetched, so that a server
// that cannot sign but can replay an older genuine list is refused even after a fetch of the
// newer one failed.
namespace SignedStamp {

// One stamp per channel: "quarnel-signed.dat" for the main list, "quarnel-signed.NAME.dat" for
// the channel NAME (a channel's lists have timestamps of their own).
QString pathFor(const QString& gameFolder, const QString& gameExe, const QString& channel = {});
// 0.0 when none is kept (or what is there is not a file of that form).
double read(const QString& file);
// Keeps `newest` when it is finite and above the kept one, never above stampLimit(now). Written
// durably; a stamp that cannot be written only leaves the older one (and data.dat's rule).
// `base` (the game folder): the folders between it and `file` are reached without following
// links.
void keep(const QString& file, double newest, std::time_t now, const QString& base = QString());

}  // namespace SignedStamp

}  // namespace quarnel
