#pragma once

#include <QString>
#include <optional>
#include <string>

#include "engine/job/StepInput.h"

namespace quarnel {

// The notes beside the update list (`<address>notes.txt`, at most 64 KiB), when their MD5 is
// `digest` (as the list's root names it, so the list's signature vouches for them) and they are
// UTF-8. Nothing otherwise: notes are no reason to stop an update, and none is shown.
std::optional<QString> fetchReleaseNotes(const StepInput& in, const std::string& digest);

}  // namespace quarnel
