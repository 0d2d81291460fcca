#pragma once

#include <filesystem>

#include "common/Md5Digest.h"

namespace quarnel {

// The MD5 digest of a file's content, read in 1 MiB pieces. Throws PublishError when the file
// cannot be read.
Md5Digest digestOfFile(const std::filesystem::path& file);

}  // namespace quarnel
