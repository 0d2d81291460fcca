#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"

namespace quarnel {

class FolderListing;
class InstallRecord;

// The check step: decides with one worker (TCheckerThread) per thread of the engine's pool which
// entries of `plan` are current and removes them; the rest, in their order, are to be fetched, and
// their summed size is returned. Existence is taken from `listing` where it holds the folder.
// Critical entries move to the front first and are always hashed; in check mode 0 every existing
// file is hashed, in mode 1 ordinary files whose timestamp is not newer than `storedStamp` count as
// current unread; an existing `once` file is always current.
// With `record`, mode 1 also keeps an ordinary file newer than the stamp whose digest the record
// holds with the file's present size and time. `matched` receives the disk paths ('/' between
// folders) of the entries found current by a digest (their own or the record's).
std::int64_t runCheck(const StepInput& in, const FolderListing& listing, PlanList& plan,
                      int checkMode, double storedStamp, const InstallRecord* record = nullptr,
                      std::unordered_set<std::string>* matched = nullptr);

}  // namespace quarnel
