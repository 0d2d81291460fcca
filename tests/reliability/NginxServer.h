#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace quarnel::test {

// nginx as a child of the test (not a daemon, one process) with a configuration and prefix in a
// temporary folder, serving HTTPS on a free loopback port: the files of `docRoot` statically, and
// "/download.php" passed on to a PHP server on `backendPort` (which serves the same folder).
// The constructor returns once nginx accepts connections; the destructor stops it.
class NginxServer {
  public:
    // With `http2`, HTTP/2 is offered beside HTTP/1.1 (libcurl takes it); `keepaliveRequests`
    // (0: nginx's default of 1000) ends a connection after that many requests (HTTP/2: a GOAWAY).
    // `backendPort` 0: static files only.
    NginxServer(const std::filesystem::path& docRoot, const std::filesystem::path& certificate,
                const std::filesystem::path& key, std::uint16_t backendPort, bool http2 = false,
                int keepaliveRequests = 0);
    // A static host: plain HTTP, the files of `docRoot` only, no PHP (a POST to download.php is
    // answered 404 where the folder has no such file, 405 where the script is served as one).
    explicit NginxServer(const std::filesystem::path& docRoot);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:PORT/" ("http://" for a static host)
    std::string baseUrl() const;
    // nginx's error log (start-up problems, failed handshakes).
    std::string log() const;
    // The request lines nginx logged: "GET /files.xml 200", ...
    std::string accessLog() const;
    // The access log once it holds `line`, or as it is after five seconds: nginx writes a
    // request's line when the request ends, which may be a moment after the client has the whole
    // answer (a backend's end comes after its last byte).
    std::string accessLogWith(const std::string& line) const;

    // Whether an nginx binary can be run here.
    static bool available();

  private:
    bool start(const std::filesystem::path& docRoot, const std::filesystem::path& certificate,
               const std::filesystem::path& key, std::uint16_t backendPort);
    void stop();

    TempDir prefix_{"quarnel-nginx"};
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool tls_ = true;
    bool http2_ = false;
    int keepaliveRequests_ = 0;
};

}  // namespace quarnel::test
