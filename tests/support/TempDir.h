#pragma once

#include <filesystem>
#include <string>

namespace quarnel::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away (and with the publisher's history beside it, when it served as a server
// folder).
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "quarnel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  private:
    std::filesystem::path path_;
};

}  // namespace quarnel::test
