#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarnel {

// What is wrong with the .zst `file` of an entry that lists it with `listedSize` bytes, the
// content digest `listedHash` (32 small hexadecimal digits) and the length `listedLength`: it
// must be there with that size and hold one whole zstd frame whose content has that digest and
// length. Nothing when it is sound.
std::optional<std::string> zstdProblem(const std::filesystem::path& file,
                                       const std::string& listedSize, const std::string& listedHash,
                                       const std::string& listedLength);

}  // namespace quarnel
