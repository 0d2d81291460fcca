#pragma once

#include "engine/manifest/File.h"

namespace quarnel {

// Which stream of an entry is fetched. An entry whose list names a .zst (and gives the length
// it is decoded into) is fetched as PATH.zst: its `size` becomes the .zst's, so that batches,
// progress and the large-file threshold count what comes, and `zstdSize` keeps the .bz2's.
// Where the .zst turns out to be missing the entry goes back to its .bz2.
void preferZstd(File& entry);
void fallBackToBzip2(File& entry);

// ".zst" or ".bz2": the suffix of the file the entry is fetched from.
const char* fetchSuffix(const File& entry);

}  // namespace quarnel
