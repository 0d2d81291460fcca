#pragma once

#include <QString>
#include <optional>
#include <string_view>

namespace quarnel {

class UpdateJob;

// When the launcher carries the operator's public key (EngineContext::updateKey), an update list
// is read only when it is signed by that key and is not older than the one the game already has.
// Runs right after files.xml has arrived (UpdateJob::manifest holds its exact bytes): fetches
// files.xml.sig with the job's transfer handle, checks the signature of those bytes, then checks
// that the list's newest timestamp is not older than the stored stamp (a replayed older list).
// A refusal is a failed fetch of the update list: the "Unable to download..." box saying why,
// status "Could not update files", nothing checked, fetched or replaced. Returns true without a
// request when there is no key.
bool checkSignedManifest(UpdateJob& job);

// The newest timestamp (as a double) a manifest names: the greatest of its entries' timestamps and
// of the mark a signed list carries on its root (<files newest="...">); 0.0 when it names none.
// Unreadable XML or timestamps count as none (the manifest reader reports them).
double manifestNewestTimestamp(std::string_view manifest);

// The box texts of the refusals.
QString notSignedText(const QString& reason);
QString replayedText();

}  // namespace quarnel
