#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace quarnel::test {

// The plainest static host: `python3 -m http.server` on a free loopback port, serving a folder
// (GET and HEAD only; a POST is answered 501, Range is not honoured). The constructor returns
// once the server accepts connections; the destructor stops it.
class StaticHttpServer {
  public:
    explicit StaticHttpServer(const std::filesystem::path& docRoot);
    ~StaticHttpServer();
    StaticHttpServer(const StaticHttpServer&) = delete;
    StaticHttpServer& operator=(const StaticHttpServer&) = delete;

    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    // The request lines the server logged.
    std::string log() const;

  private:
    TempDir logDir_{"quarnel-static"};
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace quarnel::test
