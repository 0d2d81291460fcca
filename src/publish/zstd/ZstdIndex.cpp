/*
 * Reads and writes the tab-separated text that remembers how each .zst was made. serialize writes
 * the header line and then one line per record; load accepts just that form and gives an empty
 * index for anything else, which costs compression time but does not reuse a doubtful record.
 */
#include "publish/zstd/ZstdIndex.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/ManifestWriter.h"
#include "publish/PublishIndex.h"

namespace quarnel {

namespace {

constexpr char header[] = "quarnel-publish zstd 1";

// The whole text must be the number: "12x", " 12" and an empty field are refused, as is a value
// too large for the type.
template <typename T>
bool number(const std::string& text, T& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

ZstdIndex ZstdIndex::load(const std::filesystem::path& file) {
    ZstdIndex index;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != header) {
        return index;
    }
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        // Stops after four fields, so the rest of the line is the path, even when it contains
        // tabs.
        for (std::string field; fields.size() < 4 && std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        std::string path;
        std::getline(split, path);
        ZstdRecord record;
        if (fields.size() != 4 || path.empty() || !parseIndexHash(fields[0], record.md5) ||
            !number(fields[1], record.level) || !number(fields[2], record.longWindow) ||
            !number(fields[3], record.size)) {
            // One bad line drops the records already read as well.
            return ZstdIndex{};
        }
        index.records[path] = record;
    }
    return index;
}

std::string ZstdIndex::serialize() const {
    std::string out = std::string(header) + "\n";
    // The map is sorted by path, so equal records give identical bytes.
    for (const auto& [path, r] : records) {
        out += hashHex(r.md5) + "\t" + std::to_string(r.level) + "\t" +
               std::to_string(r.longWindow) + "\t" + std::to_string(r.size) + "\t" + path + "\n";
    }
    return out;
}

}  // namespace quarnel
