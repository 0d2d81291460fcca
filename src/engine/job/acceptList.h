#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"
#include "engine/record/KeptPlan.h"
#include "engine/record/KeptPlanView.h"

namespace quarnel {

// The update list a job reads, and what the server sent of it.
struct AcceptedList {
    std::string bytes;          // the list's exact bytes; empty when `plan` holds what they say
    std::int64_t received = 0;  // what the server sent of it: 0 on 304, fewer when compressed
    std::string key;            // InstallRecord::keyOf the list's bytes
    // On 304, what was read from the kept list before (its compact plan, mapped): no XML to read.
    std::optional<KeptPlanView> plan;
    // The list is kept under this key: once it is read, its compact plan may be kept too.
    std::optional<KeptPlanKey> keep;
    std::optional<double> newest;  // with the operator's key: the list's newest timestamp
    std::string label;             // the release's label on the list's root, or empty
    std::string channel;           // the channel the list names on its root, or empty
    std::string notes;             // the digest of the release notes beside the list, or empty
    std::string released;          // the day of those notes
    std::string objects;           // the folder of the content-named copies, or empty
    std::string mirrors;           // the mirror list beside it, or empty
};

// The update list the job reads: downloaded (fetchList) and, with the operator's key, checked
// (checkSignedManifest). When a copy from an earlier start is kept beside data.dat for the same
// address with the server's validators (and, with a key, its signature), the request is
// conditional (never for Full check, which asks for the list whole): on 304 the kept copy is the
// list, its kept signature checked as a fresh one would be, replay rule included; a kept signature
// that no longer holds (another key, none) makes the list be asked for again without validators. A
// list that arrives with validators replaces the kept copy (written through a temporary file and a
// rename); one without removes it; a temporary copy a killed run left is removed. Either way the
// compact plan of the old copy goes. On 304, a compact plan kept for exactly the kept copy
// (KeptPlan) stands for it: without the operator's key the kept list is then not even read (only
// its header); with it, the list and its signature are read and checked, and only the XML is
// spared. Failures are those of fetchList and checkSignedManifest (not yet shown). `storedStamp` is
// data.dat's stamp, for the replay rule; with the operator's key the rule also holds against the
// newest signed list accepted before (SignedStamp), which a list accepted here raises at once,
// before anything is fetched.
Outcome<AcceptedList> acceptList(const StepInput& in, double storedStamp);

}  // namespace quarnel
