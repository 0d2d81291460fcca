#include "support/PhpServer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/ChildReport.h"
#include "support/FreePort.h"
#include "support/ServerProcess.h"

namespace quarnel::test {

namespace fs = std::filesystem;

PhpServer::PhpServer(const fs::path& docRoot, std::vector<std::string> iniSettings)
    : ini_(std::move(iniSettings)) {
    // Another process may take the port between picking and binding it; try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(docRoot)) {
            return;
        }
    }
    throw std::runtime_error("php -S did not start serving " + docRoot.string() + "; its log:\n" +
                             log());
}

PhpServer::~PhpServer() {
    stop();
}

std::string PhpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string PhpServer::log() const {
    std::ifstream in(logDir_ / "php.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool PhpServer::start(const fs::path& docRoot) {
    port_ = freeLoopbackPort();
    std::string logPath = (logDir_ / "php.log").string();
    std::vector<std::string> argv = {"php",
                                     "-d",
                                     "display_errors=0",
                                     "-d",
                                     "display_startup_errors=0",
                                     "-d",
                                     "log_errors=1",
                                     "-d",
                                     "error_log=" + logPath,
                                     "-d",
                                     "output_buffering=0",
                                     "-d",
                                     "zlib.output_compression=0",
                                     "-S",
                                     "127.0.0.1:" + std::to_string(port_),
                                     "-t",
                                     docRoot.string()};
    // Later -d settings win, so a test's own settings go after the defaults.
    for (const auto& setting : ini_) {
        argv.insert(argv.end() - 4, {"-d", setting});
    }
    pid_ = spawnServer(std::move(argv), logPath, port_);
    return pid_ > 0;
}

void PhpServer::stop() {
    // php -S may run worker processes (PHP_CLI_SERVER_WORKERS); they share its process group.
    const std::string ended = stopServer(pid_);
    pid_ = -1;
    noteChild("php -S 127.0.0.1:" + std::to_string(port_), ended, log(), "");
}

}  // namespace quarnel::test
