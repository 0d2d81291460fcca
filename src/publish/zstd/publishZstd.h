#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Md5Digest.h"
#include "publish/zstd/compressZstd.h"

namespace quarnel {

// A game file that gets a .zst beside its .bz2.
struct ZstdSource {
    std::string path;  // the game path, '/' between folders
    std::filesystem::path source;
    Md5Digest md5{};
    uint64_t length = 0;
};

struct ZstdOutcome {
    std::map<std::string, uint64_t> sizes;  // the .zst's length by game path
    std::size_t made = 0, kept = 0, removed = 0;
    uint64_t bytes = 0;  // of every .zst listed
};

// Brings the server folder's .zst files (PATH.zst beside PATH.bz2) in line with `sources`:
// with `settings`, a .zst whose content and settings are as recorded (ZstdIndex) and whose
// size matches stays, every other is made on `threads` threads (largest first); without, every
// .zst the record names goes, and the record with them. A .zst of a path no longer published
// goes in both cases. A dry run writes and removes nothing and reports only the .zst files that
// would stay. Throws PublishError.
ZstdOutcome publishZstd(const std::filesystem::path& serverDir,
                        const std::vector<ZstdSource>& sources,
                        const std::optional<ZstdSettings>& settings, unsigned threads, bool dryRun);

}  // namespace quarnel
