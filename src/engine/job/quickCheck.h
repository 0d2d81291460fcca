#pragma once

#include <string>
#include <unordered_set>

#include "engine/job/StepInput.h"

namespace quarnel {

class KeptPlanView;

// The everyday start decided from the compact plan alone, without making an entry of each of
// its records: true when the check in mode 1 against `storedStamp` would find every entry of
// `plan` current. That is when every entry is a regular file (as the folder listing shows, or on
// disk where the listing cannot tell), no ordinary entry is newer than the stamp (or of a
// timestamp that does not compare), and every critical entry's file has its digest (lengths are
// the whole check's, after a job that ended before its sync); `matched` then holds the
// disk paths ('/' between folders) of the critical files hashed. False means only "not known
// here": a missing file, a newer entry, a critical file that differs or cannot be read, or a
// stop; nothing has been reported, and the job goes on with the whole check, which finds the
// same and says it.
// Each folder is read once, on the engine's pool, and its entries looked up while what was read
// of it is at hand; like the check, the reading removes the temporary files a killed run left
// there (a large file's kept part stays while its record fits the entry).
bool quickCheck(const StepInput& in, const KeptPlanView& plan, double storedStamp,
                std::unordered_set<std::string>& matched);

}  // namespace quarnel
