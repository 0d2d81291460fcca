/*
 * Picks and probes TCP ports on 127.0.0.1. Both functions open a short-lived socket and close it
 * before returning, so nothing stays reserved for the caller.
 */
#include "support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quarnel::test {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

uint16_t freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
    }
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    // Binding to port 0 makes the kernel choose a free port; getsockname then writes that choice
    // back into a.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // Saved first because close may overwrite errno.
        int e = errno;
        ::close(fd);
        throw std::runtime_error(std::string("cannot pick a free loopback port: ") +
                                 std::strerror(e));
    }
    ::close(fd);
    // The address holds the port in network byte order, as loopback() also stores it.
    return ntohs(a.sin_port);
}

bool loopbackPortAnswers(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in a = loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace quarnel::test
