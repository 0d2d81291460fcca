#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace quarnel::test {

// PHP's built-in web server (`php -S 127.0.0.1:PORT -t DIR`) on a free loopback port, serving a
// folder (for instance a published server folder with its download.php). PHP's notices never
// reach an answer body: display_errors is off and errors are logged to the server's log.
// The constructor returns once the server accepts connections; the destructor stops it.
class PhpServer {
  public:
    // iniSettings: further "name=value" settings given to php with -d (after the defaults).
    explicit PhpServer(const std::filesystem::path& docRoot,
                       std::vector<std::string> iniSettings = {});
    ~PhpServer();
    PhpServer(const PhpServer&) = delete;
    PhpServer& operator=(const PhpServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    // What the server printed so far (request lines, PHP errors).
    std::string log() const;

  private:
    bool start(const std::filesystem::path& docRoot);
    void stop();

    TempDir logDir_{"quarnel-php"};
    std::vector<std::string> ini_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace quarnel::test
