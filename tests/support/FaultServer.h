#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/HttpRequest.h"
#include "support/Reply.h"

namespace quarnel::test {

// A small HTTP/1.1 server on a free port of 127.0.0.1, running on threads of its own, whose
// answers a test scripts request by request. Every request is recorded (method, target, headers,
// body) so a test can check what a client sent. Connections are kept open between requests
// (keep-alive) unless the request or the reply says otherwise; "Expect: 100-continue" is
// honoured. Destroying the server ends every connection at once, even one whose reply stalls.
class FaultServer {
  public:
    // Called once per request, one call at a time (calls never overlap), on a server thread.
    using Handler = std::function<Reply(const HttpRequest&)>;

    explicit FaultServer(Handler handler);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    void setHandler(Handler handler);

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;

    std::vector<HttpRequest> requests() const;
    size_t requestCount() const;
    void clearRequests();
    // Connections accepted so far.
    int connectionCount() const { return connections_.load(); }

  private:
    void acceptLoop();
    void serveConnection(int fd, int id);
    bool sendReply(int fd, const Reply& reply);
    bool sendFaulted(int fd, const Reply& reply);  // sendReply without the wait for Reply::alone
    bool sendBytes(int fd, const char* data, size_t len, const Reply& reply);
    // Waits for ms (negative: until destruction); false when the server is being destroyed.
    bool pause(std::chrono::milliseconds ms) const;

    Handler handler_;
    mutable std::mutex handlerMutex_;
    mutable std::mutex requestsMutex_;
    std::vector<HttpRequest> requests_;
    std::mutex threadsMutex_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
    std::atomic<int> connections_{0};
    std::atomic<int> aloneFd_{-1};  // the connection whose Reply::alone() is being sent
    int listenFd_ = -1;
    int wakeFd_ = -1;  // an eventfd that becomes readable when the server is being destroyed
    uint16_t port_ = 0;
};

// Answers the way a published server folder served by PHP does: a GET returns the file under
// `dir` named by the request's path (404 when there is none); a POST to ".../download.php"
// returns the listed files back to back and "Missing <name>" where one is absent (and stops
// there). Lets a test fault one request and leave the others normal.
Reply serveFolder(const std::filesystem::path& dir, const HttpRequest& request);

}  // namespace quarnel::test
