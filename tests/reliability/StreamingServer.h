#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace quarnel::test {

// An HTTP server on a free loopback port that answers every request with a body generated while
// it is sent: `prefix`, then filler bytes up to `length` bytes in all, never held in memory. With
// `announceLength` the answer carries a Content-Length, else its end is the connection's close.
// Counts what it managed to send, so a test can see where a client stopped reading.
class StreamingServer {
  public:
    StreamingServer(std::string prefix, char filler, std::uint64_t length, bool announceLength);
    ~StreamingServer();
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;

    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    // Body bytes that the peer accepted so far, over all connections.
    std::uint64_t bodyBytesSent() const { return sent_.load(); }
    int requests() const { return requests_.load(); }

  private:
    void serve();
    void answer(int fd);

    std::string prefix_;
    char filler_;
    std::uint64_t length_;
    bool announceLength_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace quarnel::test
