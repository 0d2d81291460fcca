#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "common/Md5Digest.h"

namespace quarnel {

// What the publisher remembers about one published file, so that a later run can reuse its .bz2
// when the source is unchanged and keep its timestamp when only the modification time moved.
struct IndexRecord {
    bool self = false;  // the launcher's entry
    uint64_t sourceSize = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    Md5Digest md5{};
    uint64_t compressedSize = 0;
    uint64_t timestamp = 0;  // bits of the double written to files.xml
};

// The index file in the server folder (kIndexFileName). Text, one record per line:
//   quarnel-publish index 1
//   newest <16 hex digits: the greatest timestamp ever published to this folder>
//   <f|s> TAB size TAB mtime-sec TAB mtime-nsec TAB md5 TAB bz2-size TAB timestamp TAB path
struct PublishIndex {
    std::map<std::string, IndexRecord> records;  // by game path ('/')
    double newest = 0.0;                         // 0 when nothing was published yet

    // Reads the index; an absent file gives an empty index. A damaged one is reported through
    // `problem` and also gives an empty index (every file is then compressed again).
    static PublishIndex load(const std::filesystem::path& file, std::string* problem);
    std::string serialize() const;
};

// 32 small hexadecimal digits as a digest, the way the index files spell them; false otherwise.
bool parseIndexHash(const std::string& hex, Md5Digest& out);

}  // namespace quarnel
