#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "common/Md5Digest.h"

namespace quarnel {

// What the publisher remembers about the .zst files it left: for each game path, the content's
// digest, the settings it was made with and its size, so that a later run keeps a .zst whose
// content and settings are unchanged instead of compressing it again.
struct ZstdRecord {
    Md5Digest md5{};
    int level = 0;
    int longWindow = 0;  // 0: no long-distance matching
    uint64_t size = 0;
};

// The file kZstdIndexName in the server folder. Text, one record per line:
//   quarnel-publish zstd 1
//   md5 TAB level TAB long-window TAB zst-size TAB path
struct ZstdIndex {
    std::map<std::string, ZstdRecord> records;  // by game path ('/')

    // Reads the index; an absent or damaged file gives an empty one (every .zst is then made
    // again).
    static ZstdIndex load(const std::filesystem::path& file);
    std::string serialize() const;
};

inline constexpr char kZstdIndexName[] = ".quarnel-zstd-index";

}  // namespace quarnel
