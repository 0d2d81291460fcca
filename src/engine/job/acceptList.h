#pragma once

#include <cstdint>
#include <string>

#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"

namespace quarnel {

// The update list a job reads, and what the server sent of it.
struct AcceptedList {
    std::string bytes;          // the list's exact bytes
    std::int64_t received = 0;  // what the server sent of it: 0 on 304, fewer when compressed
};

// The update list the job reads: downloaded (fetchList) and, with the operator's key, checked
// (checkSignedManifest). When a copy from an earlier start is kept beside data.dat for the same
// address with the server's validators (and, with a key, its signature), the request is
// conditional: on 304 the kept copy is the list, its kept signature checked as a fresh one
// would be, replay rule included; a kept signature that no longer holds (another key, none)
// makes the list be asked for again without validators. A list that arrives with validators
// replaces the kept copy (written through a temporary file and a rename); one without removes
// it; a temporary copy a killed run left is removed. Failures are those of fetchList and
// checkSignedManifest (not yet shown). `storedStamp` is data.dat's stamp, for the replay rule.
Outcome<AcceptedList> acceptList(const StepInput& in, double storedStamp);

}  // namespace quarnel
