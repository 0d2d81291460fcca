#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/job/StepInput.h"

namespace quarnel {

// GET of `address` over the job's connection: the body of a 2xx answer of at most `limit`
// bytes, or nothing. A server that has no such file (404, 410) leaves `why` alone; any other
// refusal, a larger body or a failed transfer puts the reason (with the address) into `why`.
// For the small files beside the update list (the patch list, the release notes, their
// signatures).
std::optional<std::string> fetchSmallFile(const StepInput& in, const QString& address,
                                          std::size_t limit, QString& why);

// When the launcher carries the operator's key: fetches `address` + ".sig" and checks `bytes`
// (what `address` held) against it with that key. The reason ("ADDRESS: no signature file") when
// it does not verify; nothing when it does or the launcher carries no key.
std::optional<QString> refusedSignature(const StepInput& in, const QString& address,
                                        std::string_view bytes);

}  // namespace quarnel
