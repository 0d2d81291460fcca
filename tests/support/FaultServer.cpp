/*
 * Each accepted connection gets its own thread, which reads requests in a loop, records each one,
 * asks the handler for a reply and sends it through sendReply, sendFaulted and sendBytes. Waits
 * for a socket or for time to pass also poll the wake eventfd, so the destructor's one write ends
 * them. The recorded requests, the handler and the thread list have a mutex each, while an atomic
 * descriptor number lets one reply hold back the bytes of the others. serveFolder stands apart
 * from the server and computes a reply from the files below a folder, for a handler to return.
 */
#include "support/FaultServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quarnel::test {

namespace fs = std::filesystem;

namespace {

// Limit on what may pile up before the blank line that ends a request head; past 1 MiB without one
// the connection is dropped.
constexpr size_t kMaxHead = 1 << 20;

// Waits until fd is ready for `events` or the wake fd fires. Returns false on wake-up or error.
bool waitReady(int fd, short events, int wakeFd) {
    while (true) {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int rc = poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Checked before the socket, so shutdown wins when both are ready. Nothing reads the
        // eventfd, so once written it stays readable and later waits fail at once too.
        if (fds[1].revents) {
            return false;
        }
        // POLLERR and POLLHUP count as ready as well; the recv or send that follows then reports
        // the failure.
        if (fds[0].revents) {
            return true;
        }
    }
}

std::string trim(std::string s) {
    auto notSpace = [](unsigned char c) { return c != ' ' && c != '\t'; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // base() points just past the last character to keep. A string of blanks is already empty
    // here, so nothing more is erased.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

bool iequals(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

FaultServer::FaultServer(Handler handler) : handler_(std::move(handler)) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (wakeFd_ < 0 || listenFd_ < 0) {
        throw std::runtime_error(std::string("fault server: ") + std::strerror(errno));
    }
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one, and getsockname writes the chosen port
    // back into this struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // Saved first because close may change errno. The descriptors are closed here since a
        // constructor that throws gets no destructor call.
        int e = errno;
        ::close(listenFd_);
        ::close(wakeFd_);
        throw std::runtime_error(std::string("fault server cannot listen: ") + std::strerror(e));
    }
    port_ = ntohs(a.sin_port);
    // Started last, because the thread uses both descriptors at once.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The accept thread is joined first, so that no connection thread can be added while the rest are
// joined. The descriptors are closed only after that, as the threads poll them. A handler call in
// progress must return before its thread can be joined.
FaultServer::~FaultServer() {
    uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) != sizeof one) {
        // An eventfd write only fails on overflow, which one write cannot reach.
    }
    acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads) {
        t.join();
    }
    ::close(listenFd_);
    ::close(wakeFd_);
}

// Waits for a running handler call to finish, since that call holds the same mutex; for that
// reason it must not be called from inside a handler.
void FaultServer::setHandler(Handler handler) {
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

std::string FaultServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Returns a copy made under the lock, so a test can walk it while connections go on recording.
std::vector<HttpRequest> FaultServer::requests() const {
    std::lock_guard lock(requestsMutex_);
    return requests_;
}

size_t FaultServer::requestCount() const {
    std::lock_guard lock(requestsMutex_);
    return requests_.size();
}

void FaultServer::clearRequests() {
    std::lock_guard lock(requestsMutex_);
    requests_.clear();
}

void FaultServer::acceptLoop() {
    while (waitReady(listenFd_, POLLIN, wakeFd_)) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Incremented before use, so the first connection is number 1.
        int id = ++connections_;
        std::lock_guard lock(threadsMutex_);
        threads_.emplace_back([this, fd, id] { serveConnection(fd, id); });
    }
}

// Polls the wake descriptor alone: a result of 0 means the whole time passed, while a readable
// descriptor gives 1 and so false.
bool FaultServer::pause(std::chrono::milliseconds ms) const {
    pollfd p{wakeFd_, POLLIN, 0};
    int timeout = ms.count() < 0 ? -1 : static_cast<int>(ms.count());
    while (true) {
        int rc = poll(&p, 1, timeout);
        if (rc < 0 && errno == EINTR) {
            continue;  // a signal; waiting a little longer does no harm in a test
        }
        return rc == 0;
    }
}

// Bytes received beyond one request stay in the buffer and begin the next, so pipelined requests
// are answered in order. The breaks out of the main loop lead to the single close at the end.
void FaultServer::serveConnection(int fd, int id) {
    std::string buffer;
    char chunk[65536];
    auto readMore = [&]() -> bool {
        if (!waitReady(fd, POLLIN, wakeFd_)) {
            return false;
        }
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(got));
        return true;
    };
    bool keepOpen = true;
    while (keepOpen) {
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHead || !readMore()) {
                keepOpen = false;
                break;
            }
        }
        // The break above leaves only the inner loop; the flag carries the decision out here.
        if (!keepOpen) {
            break;
        }
        HttpRequest req;
        req.connection = id;
        std::istringstream head(buffer.substr(0, headEnd));
        // The 4 skips the CRLF CRLF itself, leaving whatever has arrived of the body at the front.
        buffer.erase(0, headEnd + 4);
        std::string line;
        std::getline(head, line);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream requestLine(line);
        requestLine >> req.method >> req.target >> req.version;
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                req.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
            }
        }
        // Has to go out before the body is read, because the client may hold the body back until
        // it sees this.
        if (iequals(req.header("Expect"), "100-continue")) {
            static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!sendBytes(fd, cont, sizeof cont - 1, Reply())) {
                break;
            }
        }
        size_t length = 0;
        std::string cl = req.header("Content-Length");
        if (!cl.empty()) {
            try {
                length = std::stoull(cl);
            } catch (const std::exception&) {
                break;  // not a request this server can frame: drop the connection
            }
        }
        while (buffer.size() < length) {
            if (!readMore()) {
                keepOpen = false;
                break;
            }
        }
        if (!keepOpen) {
            break;
        }
        req.body = buffer.substr(0, length);
        buffer.erase(0, length);
        {
            // Recorded before the handler runs, so the request is listed even if its reply stalls
            // or fails. The lock is released first, which lets a handler call requests().
            std::lock_guard lock(requestsMutex_);
            requests_.push_back(req);
        }
        Reply reply;
        {
            // Holding the lock during the call keeps handler calls from overlapping. It is
            // released before sending, so a stalled reply does not hold up the handler for other
            // connections.
            std::lock_guard lock(handlerMutex_);
            reply = handler_ ? handler_(req) : Reply::notFound();
        }
        keepOpen = sendReply(fd, reply) && !reply.closes() &&
                   !iequals(req.header("Connection"), "close") && req.version == "HTTP/1.1";
    }
    ::close(fd);
}

bool FaultServer::sendBytes(int fd, const char* data, size_t len, const Reply& reply) {
    size_t sent = 0;
    while (sent < len) {
        // Another connection's reply is sent alone: this one waits for it.
        while (aloneFd_.load() >= 0 && aloneFd_.load() != fd) {
            if (!pause(std::chrono::milliseconds(2))) {
                return false;
            }
        }
        size_t piece = len - sent;
        // With chunk() 4 and 10 bytes to send, the pieces are 4, 4 and 2, with the gap before the
        // second and third. Since sent starts at 0 in each call, no gap falls between head and
        // body.
        if (reply.chunk() > 0) {
            piece = std::min(piece, reply.chunk());
            if (sent > 0 && reply.gap().count() > 0 && !pause(reply.gap())) {
                return false;
            }
        }
        if (!waitReady(fd, POLLOUT, wakeFd_)) {
            return false;
        }
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and could end the test process.
        ssize_t put = send(fd, data + sent, piece, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        sent += static_cast<size_t>(put);
    }
    return true;
}

bool FaultServer::sendReply(int fd, const Reply& reply) {
    if (!reply.isAlone()) {
        return sendFaulted(fd, reply);
    }
    int none = -1;
    // Claims the slot only while it holds -1. A failed exchange stores the current holder in none,
    // which must be reset before the next try. Ordinary replies already under way stop at their
    // next piece.
    while (!aloneFd_.compare_exchange_weak(none, fd)) {
        none = -1;  // another alone reply first
        if (!pause(std::chrono::milliseconds(2))) {
            return false;
        }
    }
    const bool sent = sendFaulted(fd, reply);
    // Released whether or not sending worked, or the other connections would wait until
    // destruction.
    aloneFd_ = -1;
    return sent;
}

// Returns true only when the reply went out in full and the connection can carry another request.
bool FaultServer::sendFaulted(int fd, const Reply& reply) {
    if (reply.firstDelay().count() != 0 && !pause(reply.firstDelay())) {
        return false;
    }
    if (!sendBytes(fd, reply.head().data(), reply.head().size(), reply)) {
        return false;
    }
    const std::string& body = reply.body();
    // With a 10-byte body and faultAt() 4, Stall sends 4 bytes, waits, then sends the other 6;
    // Close and Reset end after the 4.
    size_t cut = reply.fault() == Fault::None ? body.size() : reply.faultAt();
    if (!sendBytes(fd, body.data(), cut, reply)) {
        return false;
    }
    switch (reply.fault()) {
        case Fault::None:
            return true;
        case Fault::Close:
            // Ends the stream in order after the bytes already queued, so the client sees a normal
            // end that comes early.
            shutdown(fd, SHUT_WR);
            return false;
        case Fault::Reset: {
            // Lingering with a zero timeout makes close drop unsent data and send a reset instead
            // of an orderly end.
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            return false;  // the close that follows sends the reset
        }
        case Fault::Stall:
            if (!pause(reply.stallTime())) {
                return false;
            }
            return sendBytes(fd, body.data() + cut, body.size() - cut, reply);
        case Fault::StallForever:
            pause(std::chrono::milliseconds(-1));
            return false;
    }
    return false;
}

namespace {

std::string readWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares whole components, so "a/..b" passes while "a/../b" is refused even though it would end
// up inside.
bool staysInside(const std::string& rel) {
    if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string::npos) {
        return false;
    }
    std::istringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

}  // namespace

Reply serveFolder(const fs::path& dir, const HttpRequest& request) {
    std::string path = request.path();
    if (!path.empty() && path.front() == '/') {
        path.erase(0, 1);
    }
    // 13 is the length of "/download.php". The leading slash is already gone, so a script at the
    // root is matched by the plain comparison.
    if (request.method == "POST" &&
        (path == "download.php" ||
         (path.size() > 13 && path.compare(path.size() - 13, 13, "/download.php") == 0))) {
        std::string body;
        for (const auto& name : request.batchNames()) {
            std::string rel = name;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            std::error_code ec;
            if (!staysInside(rel) || !fs::is_regular_file(dir / rel, ec)) {
                // Added after the files collected so far, under the same status 200, and with the
                // name as the client spelled it.
                body += "Missing " + name;
                break;
            }
            body += readWhole(dir / rel);
        }
        return Reply::http(200, std::move(body), {{"Content-Type", "application/octet-stream"}});
    }
    std::error_code ec;
    if (request.method == "GET" && staysInside(path) && fs::is_regular_file(dir / path, ec)) {
        return Reply::ok(readWhole(dir / path));
    }
    return Reply::notFound();
}

}  // namespace quarnel::test
