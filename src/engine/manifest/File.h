#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/FetchSizes.h"
#include "common/ManifestFormat.h"
#include "common/Md5Digest.h"

namespace quarnel {

// One manifest entry.
struct File {
    bool critical = false;        // always compared by digest
    bool once = false;            // an existing file is never replaced
    QString path;                 // relative to the game folder, spelled as in the manifest
    Md5Digest hash{};             // MD5 of the uncompressed content
    std::int64_t size = 0;        // length of the entry's bzip2 file on the server
    std::uint64_t timestamp = 0;  // bits of an IEEE-754 double
    QString libs;                 // self only: the folder of the launcher's carried libraries
    std::int64_t length = -1;     // length of the uncompressed file; -1 when the list omits it
    // The length of the entry's .zst on the server; 0 when the list names none. While the entry
    // is fetched as its .zst (`fetchZstd`, see ZstdChoice) it holds the .bz2's and `size` the
    // .zst's.
    std::int64_t zstdSize = 0;
    bool fetchZstd = false;
    // The digest of the file on disk when the check learned it (hashed, or from the install
    // record) and it is not `hash`: a patch from it can replace the download.
    std::optional<Md5Digest> presentHash;
    // The pack file that also holds the entry's stream (a path relative to the server folder,
    // checked as entry paths are) and where the stream begins in it; empty when the list names
    // none or named one that could not be used.
    QString pack;
    std::int64_t packOffset = 0;

    double timestampValue() const;
    // The path as it is used on disk: every '\' becomes '/'.
    QString diskPath() const;
};

// Orders entries by path with case ignored; two paths equal under it are the same key.
bool pathLess(const File& a, const File& b);

// The entries to fetch, in fetch order. The list ends where the vector ends: unlike the manifest
// format's end marker, no entry value is reserved, so an entry of size 0 is an ordinary entry.
using PlanList = std::vector<File>;

// The manifest's entries ordered by pathLess, no two of them equal under it (of two equal keys
// the first listed stays).
using FileSet = PlanList;

}  // namespace quarnel
