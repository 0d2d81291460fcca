#pragma once

#include <string>
#include <string_view>

#include "engine/manifest/File.h"
#include "engine/ports/ShowMessage.h"

namespace quarnel {

class WorkerPool;

// Reads files.xml into `set` and the launcher's own entry into `self` (a default File when the
// manifest has none). Returns false after showing why the manifest was rejected: an XML error, an
// element named "timestamp", or a path that would leave the game folder. Throws EngineError for a
// malformed hash or timestamp.
// A long list is read in ranges by tasks of `pool` (without one, in one range).
bool readManifest(std::string_view bytes, FileSet& set, File& self, const ShowMessage& show,
                  WorkerPool* pool = nullptr);
// The same, parsing `bytes` in place (its content is changed): no copy of a large list.
bool readManifest(std::string&& bytes, FileSet& set, File& self, const ShowMessage& show,
                  WorkerPool* pool = nullptr);
// The same with the XML parser only, never the quick reading of the publisher's plain form (for
// tests that compare the two).
bool readManifestWithTree(std::string_view bytes, FileSet& set, File& self,
                          const ShowMessage& show);
// The same with the quick reading cut into `parts` ranges whatever the text's length (a long
// list is read that way on every core), for tests of the cutting.
bool readManifestInParts(std::string_view bytes, unsigned parts, FileSet& set, File& self,
                         const ShowMessage& show, WorkerPool* pool = nullptr);

}  // namespace quarnel
