#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/disk/PlacedFiles.h"
#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"
#include "engine/ports/DisplayLines.h"
#include "engine/record/InstallRecord.h"

namespace quarnel {

// What the record step needs to know of a successful job.
struct RecordInput {
    const FileSet& listed;  // the whole update list
    // Paths on disk ('/' between folders) whose content the job found or made equal to their
    // entry: hashed by the check, confirmed by the record, or fetched with a matching digest.
    const std::unordered_set<std::string>& matched;
    // The status of files the fetch put in place, by disk path, as they replaced their targets:
    // used for those of `matched` instead of asking the folder.
    const std::unordered_map<std::string, PlacedStatus>& placed;
    std::string listKey;   // InstallRecord::keyOf the list's bytes
    bool fetched = false;  // the job fetched something
    // The record as read for the check, when it was.
    std::optional<InstallRecord> previous;
    // The status line the fetch ended with; shown again after the removals' lines.
    StatusLine finalStatus;
};

// The end of a successful job: removes what the previous install record lists and the new list no
// longer resolves to on disk (never a `once` file, the launcher itself, data.dat or the record,
// never beyond the game folder), with a status line for each, then any folder that this leaves
// empty; then writes the new record. Nothing at all when the list is the one the record was
// written for and nothing was fetched. Removal and writing are best effort: a file that cannot be
// removed stays in the record and is tried again by the next job.
void keepRecord(const StepInput& in, RecordInput input);

// The manifest path as a path on disk: every '\' becomes '/', in UTF-8.
std::string diskPathOf(const QString& path);

}  // namespace quarnel
