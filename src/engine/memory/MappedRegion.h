#pragma once

#include <cstddef>
#include <memory>

namespace quarnel {

// A mapping of (part of) a file, unmapped when it goes. An empty region maps nothing: a file of
// length 0 has no pages to map.
class MappedRegion {
  public:
    MappedRegion() = default;

    // Maps `length` bytes of `fd` from its start, read-only or shared for writing. False with
    // errno when the system refused; a length of 0 succeeds with an empty region. `populate`:
    // every page is mapped at once (for a file read whole right away: one call instead of a
    // fault per few pages).
    bool map(int fd, std::size_t length, bool writable, bool populate = false);
    void reset() { region_.reset(); }

    char* data() const { return static_cast<char*>(region_.get()); }
    std::size_t size() const { return region_ ? region_.get_deleter().length : 0; }

  private:
    struct Unmap {
        std::size_t length;
        void operator()(void* address) const;
    };
    std::unique_ptr<void, Unmap> region_{nullptr, Unmap{0}};
};

}  // namespace quarnel
