#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "engine/failure/Outcome.h"

namespace quarnel {

struct EngineContext;
struct JobTransfer;

// When the launcher carries the operator's public key (EngineContext::updateKey), an update list
// is read only when it is signed by that key and is not older than the one the game already has.
// Runs right after files.xml has arrived from `baseAddress` (`manifest` holds its exact bytes):
// fetches files.xml.sig with the transfer's handle, checks the signature of those bytes, then
// checks that the list's newest timestamp is not older than `storedStamp` (a replayed older list).
// A refusal (ListKeyDamaged, ListSignatureLost, ListNotSigned, ListReplayed) is a failed fetch of
// the update list: nothing checked, fetched or replaced. Succeeds without a request when there is
// no key. On success with a key, `accepted` (when given) receives the signature file's bytes and
// `newest` (when given) the list's newest timestamp.
Outcome<void> checkSignedManifest(const EngineContext& context, const QString& baseAddress,
                                  std::string_view manifest, double storedStamp,
                                  JobTransfer& transfer,
                                  std::optional<std::string>* accepted = nullptr,
                                  std::optional<double>* newest = nullptr);

// The checks of checkSignedManifest without the request: `signature` is the signature file's
// bytes (nothing: the server had none). Used for a kept list the server said is unchanged, so an
// old signed list kept beside the game is refused as a replay just as a fresh one would be.
// `newest` (when given) spares the XML: holding a value, it is taken as the list's newest
// timestamp (worked out from these same bytes before); empty, it receives the one worked out
// once the signature holds.
Outcome<void> checkListSignature(const EngineContext& context, const QString& baseAddress,
                                 std::string_view manifest,
                                 const std::optional<std::string>& signature, double storedStamp,
                                 std::optional<double>* newest = nullptr);

// The newest timestamp (as a double) a manifest names: the greatest of its entries' timestamps and
// of the mark a signed list carries on its root (<files newest="...">); 0.0 when it names none.
// Unreadable XML or timestamps count as none (the manifest reader reports them).
double manifestNewestTimestamp(std::string_view manifest);

}  // namespace quarnel
