#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace quarnel {

// A whole file mapped read-only for as long as the object lives: the publisher reads versions
// of large files without holding copies of them. Throws PublishError when the file cannot be
// opened or mapped.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& file);

    std::string_view bytes() const {
        return {static_cast<const char*>(region_.get()), region_.get_deleter().length};
    }

  private:
    struct Unmap {
        std::size_t length;
        void operator()(void* address) const;
    };
    std::unique_ptr<void, Unmap> region_{nullptr, Unmap{0}};
};

}  // namespace quarnel
