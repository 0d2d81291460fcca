/*
 * Runs Python's web server as a child for the object's lifetime. The constructor picks a port and
 * leaves starting and waiting to spawnServer; the destructor stops the child and reports its end
 * along with its log.
 */
#include "support/StaticHttpServer.h"

#include <stdexcept>

#include "support/ChildReport.h"
#include "support/FreePort.h"
#include "support/GameFolder.h"
#include "support/ServerProcess.h"

namespace quarnel::test {

StaticHttpServer::StaticHttpServer(const std::filesystem::path& docRoot) {
    // Another process may take the port between picking and binding it; try a few.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
        port_ = freeLoopbackPort();
        pid_ = spawnServer({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                            docRoot.string(), std::to_string(port_)},
                           (logDir_ / "http.log").string(), port_);
    }
    // After a throw the destructor does not run, but no child is left: a failed spawnServer has
    // already reaped it.
    if (pid_ <= 0) {
        throw std::runtime_error("python3 -m http.server did not start; its log:\n" + log());
    }
}

StaticHttpServer::~StaticHttpServer() {
    // Stopped first, so the log read next is complete; logDir_ is removed only after this body.
    const std::string ended = stopServer(pid_);
    noteChild("python3 -m http.server 127.0.0.1:" + std::to_string(port_), ended, log(), "");
}

std::string StaticHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string StaticHttpServer::log() const {
    std::error_code ec;
    const std::filesystem::path file = logDir_ / "http.log";
    // The error_code overload does not throw, and a log not yet created reads as empty.
    return std::filesystem::exists(file, ec) ? readFileBytes(file) : std::string();
}

}  // namespace quarnel::test
