#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace quarnel {

class WorkerPool;

// What the update list says of one element below its root, as its attributes spell it. An
// attribute given twice counts with its first value, as the XML parser reads it.
struct ManifestElement {
    std::string_view name;
    std::string_view path;  // "" when absent
    std::string_view hash;  // "" when absent
    std::optional<long long> size;
    std::optional<long long> length;  // the uncompressed length
    std::optional<long long> zstd;    // the .zst's length (not plain digits: none)
    std::optional<std::string_view> timestamp;
    bool once = false;      // the attribute is there, whatever its value
    std::string_view libs;  // "" when absent
    // The pack that holds the entry's stream and where it begins, as written ("" when absent);
    // readPackPlace judges them.
    std::string_view pack;
    std::string_view packOffset;
};

// Reads the form the publisher writes, without building a tree: an optional XML declaration,
// one root element, and below it only empty elements whose attributes are quoted plain text
// (no references, no control characters) and whose `size` and `length` are plain decimal
// digits.
//
// The elements below the root are cut into at most `parts` ranges of about equal length, read
// side by side by tasks of `pool` (without a pool, one after another on the calling thread):
// `element` is called with the range's number (0, 1, ...) and each element of the range, in
// order; the calls for one range come from one thread, and every element of a range comes before
// those of the next.
//
// Returns false when the text is anything else (comments, text, nested elements, other
// spellings); the elements passed until then are to be dropped and the text is read by the full
// XML parser, which also names any error. Never changes the text.
bool scanSimpleManifest(std::string_view text, unsigned parts,
                        const std::function<void(unsigned part, const ManifestElement&)>& element,
                        WorkerPool* pool = nullptr);

}  // namespace quarnel
