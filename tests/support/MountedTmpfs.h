#pragma once

#include <filesystem>
#include <string>

namespace quarnel::test {

// A tmpfs mounted over `folder` (made first when missing) until destroyed, with mount(2)'s
// `options` ("size=65536") and `flags` (MS_RDONLY). `error` is mount's errno when the machine
// refuses it (no root, no mount namespace): tests then skip, saying so.
class MountedTmpfs {
  public:
    MountedTmpfs(const std::filesystem::path& folder, const std::string& options,
                 unsigned long flags = 0);
    ~MountedTmpfs();
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;

    int error = 0;

  private:
    std::filesystem::path folder_;
};

}  // namespace quarnel::test
