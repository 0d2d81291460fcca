#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

inline constexpr const char* kCompressedListName = "files.xml.gz";

// The gzip form of `bytes` as the server folder holds it beside files.xml (a web server sends it
// to clients that accept gzip, nginx's gzip_static). The same bytes give the same file (no time
// or name in its header), so a list that did not change keeps its file and its ETag.
std::string gzipOf(std::string_view bytes);

// The decoded content of one gzip stream; nothing when `packed` is not exactly one whole stream
// or decodes to more than `limit` bytes.
std::optional<std::string> gunzip(std::string_view packed, std::size_t limit);

// Writes files.xml.gz for `list` into `serverDir` (through a temporary file and a rename) unless
// the file there already decodes to exactly `list`; then it keeps its bytes and its time.
void writeCompressedList(const std::filesystem::path& serverDir, std::string_view list);

}  // namespace quarnel
