/*
 * Serves generated bodies from one background thread, one connection at a time: serve() waits for
 * a client, and answer() reads the request head, sends the header and streams the body. The
 * destructor writes to the eventfd wakeFd_, which nobody reads, so it stays readable and ends
 * whichever poll the thread is in or reaches next. Only after the join are the descriptors closed.
 * The two counters are atomic because tests read them while the thread runs.
 */
#include "reliability/StreamingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quarnel::test {

StreamingServer::StreamingServer(std::string prefix, char filler, std::uint64_t length,
                                 bool announceLength)
    : prefix_(std::move(prefix)),
      filler_(filler),
      length_(length),
      announceLength_(announceLength) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (listenFd_ < 0 || wakeFd_ < 0) {
        throw std::runtime_error(std::string("StreamingServer: ") + std::strerror(errno));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error(std::string("StreamingServer: ") + std::strerror(errno));
    }
    // The port in addr was left at zero, so bind chose a free one and getsockname wrote it back in
    // network byte order.
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses both descriptors as soon as it runs.
    thread_ = std::thread([this] { serve(); });
}

StreamingServer::~StreamingServer() {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
}

std::string StreamingServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void StreamingServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // Looked at before the listening socket, so a shutdown wins over a client that is already
        // waiting.
        if (fds[1].revents) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                answer(fd);
                ::close(fd);
            }
        }
    }
}

void StreamingServer::answer(int fd) {
    // Read the request head (the requests here have no body).
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, 10000) <= 0 || fds[1].revents) {
            return;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // Counted once the head is complete; a connection that closes before that is not a request.
    ++requests_;
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
    if (announceLength_) {
        reply += "Content-Length: " + std::to_string(length_) + "\r\n";
    }
    reply += "\r\n";
    if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(reply.size())) {
        return;
    }
    std::vector<char> block(256 * 1024, filler_);
    std::uint64_t done = 0;
    std::size_t prefixLeft = prefix_.size();
    while (done < length_) {
        // For a length of 600000 and a socket that takes whole blocks, the pieces are 262144,
        // 262144 and 75712 bytes. The cap also cuts off a prefix longer than length_.
        std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length_ - done));
        if (prefixLeft > 0) {
            piece = std::min(piece, prefixLeft);
            // Copies from the first unsent prefix byte. If 40 bytes of a 100-byte prefix went out,
            // prefixLeft is 60 and the next copy starts at offset 40.
            std::memcpy(block.data(), prefix_.data() + (prefix_.size() - prefixLeft), piece);
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, 10000) <= 0 || fds[1].revents || !(fds[0].revents & POLLOUT)) {
            return;  // the client stopped reading (or went away), or the server is ending
        }
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
        // the test process. MSG_DONTWAIT keeps a large send from blocking here, where wakeFd_
        // could not interrupt it.
        const ssize_t n = ::send(fd, block.data(), piece, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        if (prefixLeft > 0) {
            prefixLeft -= static_cast<std::size_t>(n);
            // The front of the block held prefix bytes, which must not be sent again as filler. If
            // some prefix is left, the next round copies it in again.
            std::fill(block.begin(), block.end(), filler_);
        }
        done += static_cast<std::uint64_t>(n);
        // Counts bytes as the local socket takes them, so the total can run ahead of what the
        // client has read.
        sent_ += static_cast<std::uint64_t>(n);
    }
}

}  // namespace quarnel::test
