#pragma once

#include <string>
#include <string_view>

#include "engine/failure/Notices.h"
#include "engine/failure/Outcome.h"
#include "engine/manifest/File.h"

namespace quarnel {

class WorkerPool;

// Reads files.xml into `set` and the launcher's own entry into `self` (a default File when the
// manifest has none). A path too long for the original's buffers is reported as a TooLong notice
// and kept. Returns ListRejected, its reason the text of the box, when the manifest is rejected:
// an XML error, an element named "timestamp", or a path that would leave the game folder. Returns
// Unexpected, its reason the message ("Invalid hash: ..."), for a malformed hash or timestamp.
// A long list is read in ranges by tasks of `pool` (without one, in one range).
Outcome<void> readManifest(std::string_view bytes, FileSet& set, File& self, const Notices& notices,
                           WorkerPool* pool = nullptr);
// The same, parsing `bytes` in place (its content is changed): no copy of a large list.
Outcome<void> readManifest(std::string&& bytes, FileSet& set, File& self, const Notices& notices,
                           WorkerPool* pool = nullptr);
// The same with the XML parser only, never the quick reading of the publisher's plain form (for
// tests that compare the two).
Outcome<void> readManifestWithTree(std::string_view bytes, FileSet& set, File& self,
                                   const Notices& notices);
// The same with the quick reading cut into `parts` ranges whatever the text's length (a long
// list is read that way on every core), for tests of the cutting.
Outcome<void> readManifestInParts(std::string_view bytes, unsigned parts, FileSet& set, File& self,
                                  const Notices& notices, WorkerPool* pool = nullptr);

}  // namespace quarnel
