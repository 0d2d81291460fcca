#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Md5Digest.h"

namespace quarnel {

// One entry of files.xml as the publisher writes it.
struct ManifestEntry {
    bool critical = false;
    bool once = false;
    std::string path;                 // UTF-8, relative, '/' between folders
    Md5Digest hash{};                 // MD5 of the uncompressed file
    int64_t size = 0;                 // length of the .bz2 file on the server
    uint64_t timestamp = 0;           // bits of a double
    std::optional<int64_t> length;    // length of the uncompressed file; not written when absent
    std::optional<int64_t> zstdSize;  // length of the .zst beside the .bz2; written after length
    std::string libs;                 // self only: the folder of the launcher's carried libraries
    // The pack file that holds the entry's stream (relative to the list's folder) and where the
    // stream begins in it; neither is written while `pack` is empty.
    std::string pack;
    int64_t packOffset = 0;
};

// What files.xml's root carries besides its entries. Readers that know nothing of these skip
// them, as they skip any attribute they do not know.
struct ManifestRoot {
    // A signed list's mark: the greatest timestamp ever published to the server folder (bits of
    // a double), so that a launcher's refusal of replayed older lists never refuses a newer one
    // from which the newest file was removed.
    std::optional<uint64_t> newest;
    std::string label;    // the release's name for people ("1.4.2"); not written when empty
    std::string channel;  // the channel the list is published to; not written when empty
    // The release notes beside the list (notes.txt): the MD5 of its bytes, so that the list's
    // signature vouches for them, and the day they were published ("2027-01-03", UTC). Neither
    // is written when `notes` is empty.
    std::string notes;
    std::string released;
    // The folder of the content-named copies (manifest::objectsFolder); not written when empty.
    std::string objects;
    // The mirror list beside it (manifest::mirrorsFileName); not written when empty.
    std::string mirrors;
};

// files.xml: a root element <files> with the attributes of `root` (newest, label, channel, each
// only when set), the launcher's <self path size hash/> first when given (with libs="..." last
// when it names a library folder), then one empty element per entry (<critical .../> or
// <normal .../>) with the attributes in the order path, size, hash, timestamp, once, length, zstd,
// pack, offset (the self element: path, size, hash, length). Hashes are 32 small hexadecimal
// digits, timestamps 16 capital ones (newest too). Entries keep the order given.
std::string writeManifest(const std::vector<ManifestEntry>& entries,
                          const std::optional<ManifestEntry>& self = std::nullopt,
                          const ManifestRoot& root = {});

// Text for a double-quoted XML attribute value: & < > " and ' become entity references.
std::string xmlAttribute(std::string_view text);

// 32 small hexadecimal digits.
std::string hashHex(const Md5Digest& hash);

}  // namespace quarnel
