#pragma once

#include <filesystem>
#include <string_view>

#include "engine/memory/MappedRegion.h"

namespace quarnel {

// A whole file mapped read-only for as long as the object lives: the publisher reads versions
// of large files without holding copies of them. Throws PublishError when the file cannot be
// opened or mapped.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& file);

    std::string_view bytes() const { return {region_.data(), region_.size()}; }

  private:
    MappedRegion region_;
};

}  // namespace quarnel
