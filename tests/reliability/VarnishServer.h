#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace quarnel::test {

// Varnish (varnishd in the foreground, a child of the test) on a free loopback port in front of
// the origin 127.0.0.1:`originPort`, with server/varnish/quarnel.vcl, the configuration the
// server README gives, and a small memory store. The constructor returns once it accepts
// connections, or once it gave up (running() is then false and log() says why); the destructor
// stops it.
class VarnishServer {
  public:
    explicit VarnishServer(std::uint16_t originPort);
    ~VarnishServer();
    VarnishServer(const VarnishServer&) = delete;
    VarnishServer& operator=(const VarnishServer&) = delete;

    // Whether varnishd runs (it may refuse to start where the machine does not let it).
    bool running() const { return pid_ > 0; }
    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    // What varnishd wrote (start-up problems, a VCL it refused).
    std::string log() const;

    // Whether varnishd can be run here; otherwise `why` says what is missing.
    static bool available(std::string& why);

  private:
    bool start(std::uint16_t originPort);

    TempDir dir_{"quarnel-varnish"};
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace quarnel::test
