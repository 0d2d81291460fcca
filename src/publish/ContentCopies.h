#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "common/ManifestWriter.h"

namespace quarnel {

// The content-named copies of a server folder: objects/<hash>.bz2 beside the <path>.bz2 of every
// entry a launcher fetches whole (its .bz2 larger than manifest::wholeFetchSize), where <hash> is
// the list's digest of the uncompressed file. A name that never gets other content lets a cache
// or CDN keep the file for ever; a launcher that knows the list's `objects` attribute asks it
// instead of <path>.bz2. Each is a hard link to the .bz2 (no room taken), a copy where the file
// system has none.
class ContentCopies {
  public:
    // Whether `entries` hold any file fetched whole (the list then announces the folder); never
    // for a game that has a folder of that name itself.
    static bool wanted(const std::vector<ManifestEntry>& entries);

    // Makes the copies the entries need that are not there yet, before the list that names them
    // is in place. One already there of the entry's size is kept (it holds that content); any
    // other file at the name is replaced. Returns how many were made. Throws PublishError.
    static std::size_t write(const std::filesystem::path& serverDir,
                             const std::vector<ManifestEntry>& entries);

    // After the new list is in place: removes the copies no entry names (and the folder once it
    // is empty). Only names of the copies' own form are touched. Returns how many went.
    static std::size_t removeUnnamed(const std::filesystem::path& serverDir,
                                     const std::vector<ManifestEntry>& entries);
};

}  // namespace quarnel
