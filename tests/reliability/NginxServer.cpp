/*
 * Runs a real nginx for a test out of a temporary folder: it picks a free loopback port, writes a
 * configuration for it, spawns nginx on that and tries again on another port if the start fails.
 * Both constructors go through the same start step, and the flags they set beforehand decide which
 * lines the configuration gets. Configuration, logs and nginx's scratch folders share the one
 * temporary folder, so the log readers work while nginx runs and the closing report can still
 * quote the logs before the folder goes.
 */
#include "reliability/NginxServer.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ChildReport.h"
#include "support/FreePort.h"
#include "support/GameFolder.h"
#include "support/ServerProcess.h"

namespace quarnel::test {

namespace fs = std::filesystem;

namespace {

const char* const nginxProgram = "nginx";
// Tried in this order; the first one that may be executed wins.
const char* const searchPath[] = {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"};

std::string findNginx() {
    for (const char* candidate : searchPath) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return nginxProgram;  // left to PATH
}

// The error_code form of exists() does not throw: a file that is missing or can't be checked reads
// as empty, so a log can be asked for before nginx has created it.
std::string readOrEmpty(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec) ? readFileBytes(file) : std::string();
}

}  // namespace

// Looks at the fixed paths only; an nginx that just PATH would find counts as absent here.
bool NginxServer::available() {
    for (const char* candidate : searchPath) {
        if (::access(candidate, X_OK) == 0) {
            return true;
        }
    }
    return false;
}

NginxServer::NginxServer(const fs::path& docRoot, const fs::path& certificate, const fs::path& key,
                         std::uint16_t backendPort, bool http2, int keepaliveRequests)
    : http2_(http2), keepaliveRequests_(keepaliveRequests) {
    // Another process may take the port between picking and binding it; try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(docRoot, certificate, key, backendPort)) {
            return;
        }
    }
    // The log goes into the message now, because the throw destroys the temporary folder that
    // holds it.
    throw std::runtime_error("nginx did not start; its log:\n" + log());
}

// tls_ must be false before start() runs: it keeps the empty certificate and key paths out of the
// configuration and selects http in baseUrl(). Port 0 leaves out the PHP locations.
NginxServer::NginxServer(const fs::path& docRoot) : tls_(false) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(docRoot, {}, {}, 0)) {
            return;
        }
    }
    throw std::runtime_error("nginx did not start; its log:\n" + log());
}

NginxServer::~NginxServer() {
    stop();
}

std::string NginxServer::baseUrl() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + "/";
}

std::string NginxServer::log() const {
    return readOrEmpty(prefix_ / "error.log");
}

std::string NginxServer::accessLog() const {
    return readOrEmpty(prefix_ / "access.log");
}

// Matches `line` as a substring of the whole log, so "GET /a" is also found in "GET /ab 200".
// After a timeout the text comes back without it, so the caller must still check.
std::string NginxServer::accessLogWith(const std::string& line) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string log = accessLog();
    while (log.find(line) == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = accessLog();
    }
    return log;
}

bool NginxServer::start(const fs::path& docRoot, const fs::path& certificate, const fs::path& key,
                        std::uint16_t backendPort) {
    // Picked anew on each attempt; the number is not reserved, hence the retries.
    port_ = freeLoopbackPort();
    const fs::path p = prefix_.path();
    const std::string conf =
        "daemon off;\n"
        "master_process off;\n"
        "pid " +
        (p / "nginx.pid").string() +
        ";\n"
        "error_log " +
        (p / "error.log").string() +
        " info;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format plain '$request_method $uri $status';\n"
        "  access_log " +
        (p / "access.log").string() +
        " plain;\n"
        "  client_body_temp_path " +
        (p / "body").string() +
        ";\n"
        "  proxy_temp_path " +
        (p / "proxy").string() +
        ";\n"
        "  fastcgi_temp_path " +
        (p / "fastcgi").string() +
        ";\n"
        "  uwsgi_temp_path " +
        (p / "uwsgi").string() +
        ";\n"
        "  scgi_temp_path " +
        (p / "scgi").string() +
        ";\n"
        "  types { text/xml xml; application/x-bzip2 bz2; }\n"
        "  default_type application/octet-stream;\n"
        // files.xml.gz beside files.xml, as the publisher writes it, is sent to clients that
        // accept gzip.
        "  gzip_static on;\n"
        "  server {\n"
        "    listen 127.0.0.1:" +
        std::to_string(port_) + (tls_ ? (http2_ ? " ssl http2;\n" : " ssl;\n") : ";\n") +
        (keepaliveRequests_ > 0
             ? "    keepalive_requests " + std::to_string(keepaliveRequests_) + ";\n"
             : std::string()) +
        (tls_ ? "    ssl_certificate " + certificate.string() + ";\n    ssl_certificate_key " +
                    key.string() + ";\n"
              : std::string()) +
        "    root " + docRoot.string() + ";\n" +
        (backendPort != 0 ? "    location = /download.php {\n"
                            "      proxy_pass http://127.0.0.1:" +
                                std::to_string(backendPort) +
                                ";\n"
                                "      proxy_buffering off;\n"
                                "    }\n"
                                "    location ~ \\.php$ { return 403; }\n"
                          : std::string()) +
        "  }\n"
        "}\n";
    writeFileBytes(p / "nginx.conf", conf);

    const std::string program = findNginx();
    // -e sends errors met before the configuration is read to the same file that log() reads.
    std::vector<std::string> argv = {program,
                                     "-p",
                                     p.string() + "/",
                                     "-c",
                                     (p / "nginx.conf").string(),
                                     "-e",
                                     (p / "error.log").string()};
    pid_ = spawnServer(std::move(argv), (p / "start.log").string(), port_);
    return pid_ > 0;
}

void NginxServer::stop() {
    // SIGTERM is nginx's fast shutdown.
    const std::string ended = stopServer(pid_);
    // Forgets the process id, which the system may give to another process.
    pid_ = -1;
    // The logs are read after the stop, so they include what nginx wrote while shutting down.
    noteChild("nginx on 127.0.0.1:" + std::to_string(port_), ended, accessLog(), log());
}

}  // namespace quarnel::test
