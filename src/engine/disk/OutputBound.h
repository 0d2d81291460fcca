#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace quarnel {

struct File;

// How far an entry's decoded output may grow, whatever the server sends: a few kilobytes of
// bzip2 can decode to terabytes, and the digest tells only at the end. An entry whose list gives
// its length stops as soon as its output passes it; one without stops where the file system's
// free space would fall under `freeSpaceMargin`.
class OutputBound {
  public:
    static constexpr std::int64_t freeSpaceMargin = 16LL << 20;
    // What allows() returns for output past the listed length (no system error is negative).
    static constexpr int pastLength = -1;

    // No bound.
    OutputBound() = default;
    // The bound of `entry`'s output written to `fd` (its temporary file).
    OutputBound(const File& entry, int fd);

    // 0 when `more` bytes may follow the `written` already written; pastLength when the output
    // would pass the listed length; ENOSPC when it would leave the file system less than the margin
    // free. The free space is looked at again once the output has taken half of what was free.
    int allows(std::uint64_t written, std::size_t more);

  private:
    std::int64_t length_ = -1;
    int fd_ = -1;
    std::uint64_t roomUntil_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace quarnel
