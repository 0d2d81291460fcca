#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::test {

// What happens once a given number of a reply's body bytes has been sent.
enum class Fault {
    None,
    Close,         // close the connection (an orderly end, FIN)
    Reset,         // reset the connection (SO_LINGER 0, RST)
    Stall,         // send nothing for the stall time, then go on with the rest
    StallForever,  // send nothing until the server is destroyed
};

// A scripted answer of FaultServer: the bytes to send and how to send them.
class Reply {
  public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // "HTTP/1.1 <status> <reason>", a Content-Length of the body (unless the headers bring their
    // own Content-Length or Transfer-Encoding), the given headers, then the body.
    static Reply http(int status, std::string body, Headers headers = {});
    static Reply ok(std::string body) { return http(200, std::move(body)); }
    static Reply notFound() { return http(404, "Not found\n"); }
    // Exactly these bytes and nothing else (no status line is added); they count as body bytes.
    // The connection is closed after them.
    static Reply raw(std::string bytes);

    // Once `bodyBytes` bytes of the body have been sent (clamped to the body's length), apply
    // `fault`. `stall` is the pause of Fault::Stall.
    Reply& after(size_t bodyBytes, Fault fault,
                 std::chrono::milliseconds stall = std::chrono::milliseconds(0));
    // Send nothing for `ms` before the first byte; a negative value waits until the server is
    // destroyed (the connection never gets an answer).
    Reply& delayFirst(std::chrono::milliseconds ms);
    // Send in pieces of `chunk` bytes with `gap` between them.
    Reply& slowly(size_t chunk, std::chrono::milliseconds gap);
    // Close the connection after this reply instead of keeping it open for the next request.
    Reply& closeAfterReply();
    // While this reply is being sent, the replies of every other connection wait: a server that
    // serves one connection at a time (PHP's built-in server sends nothing else while a script
    // runs, and the script waits for its client to take what it wrote).
    Reply& alone();

    const std::string& head() const { return head_; }
    const std::string& body() const { return body_; }
    size_t faultAt() const { return faultAt_; }
    Fault fault() const { return fault_; }
    std::chrono::milliseconds stallTime() const { return stall_; }
    std::chrono::milliseconds firstDelay() const { return delayFirst_; }
    size_t chunk() const { return chunk_; }
    std::chrono::milliseconds gap() const { return gap_; }
    bool closes() const { return close_; }
    bool isAlone() const { return alone_; }

  private:
    std::string head_;
    std::string body_;
    size_t faultAt_ = 0;
    Fault fault_ = Fault::None;
    std::chrono::milliseconds stall_{0};
    std::chrono::milliseconds delayFirst_{0};
    size_t chunk_ = 0;
    std::chrono::milliseconds gap_{0};
    bool close_ = false;
    bool alone_ = false;
};

}  // namespace quarnel::test
