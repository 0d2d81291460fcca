#pragma once

#include <filesystem>
#include <string>

namespace quarnel::test {

// A file system image of its own, made in a file, attached to a loop device and mounted over
// `folder` until destroyed: "ext4" (mkfs.ext4, mounted by the kernel) or "exfat" (mkfs.exfat,
// mounted by exfat-fuse: a file system that ignores case). `refused` says why when the machine
// does not allow it (no root, no loop device, a tool missing): tests then skip, saying so.
class LoopMount {
  public:
    LoopMount(const std::filesystem::path& folder, const std::string& type, int megabytes = 32);
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    std::string refused;  // empty when mounted

  private:
    std::filesystem::path folder_;
    std::filesystem::path image_;
    std::string device_;
    bool mounted_ = false;
};

}  // namespace quarnel::test
