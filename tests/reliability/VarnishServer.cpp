/*
 * Runs a real varnishd as a child process in front of a test's origin server. Construction opens
 * up the temporary folder, then tries to start until a child pid is kept. Each try writes a small
 * VCL file, picks ports and spawns the process. The pid alone decides whether there is a child to
 * stop at destruction.
 */
#include "reliability/VarnishServer.h"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "support/ChildReport.h"
#include "support/FreePort.h"
#include "support/GameFolder.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

namespace quarnel::test {

namespace fs = std::filesystem;

namespace {

const char* const varnishd = "/usr/sbin/varnishd";

}  // namespace

bool VarnishServer::available(std::string& why) {
    if (::access(varnishd, X_OK) != 0) {
        why = "varnishd is not installed (scripts/install-deps installs varnish)";
        return false;
    }
    return true;
}

VarnishServer::VarnishServer(std::uint16_t originPort) {
    // varnishd's worker process runs as its own account: it must reach the instance folder.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    // Each attempt picks new ports, so one taken by another process before varnishd binds it costs
    // a single attempt. After five failures pid_ stays non-positive.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(originPort)) {
            return;
        }
    }
}

VarnishServer::~VarnishServer() {
    if (!running()) {
        return;
    }
    // Members outlive this body, so dir_ still exists when log() reads from it below.
    const std::string ended = stopServer(pid_);
    noteChild("varnishd on 127.0.0.1:" + std::to_string(port_), ended, std::string(), log());
}

std::string VarnishServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string VarnishServer::log() const {
    // With the error code, a failed lookup yields an empty log instead of throwing.
    std::error_code ec;
    const fs::path file = dir_.path() / "varnishd.log";
    return fs::exists(file, ec) ? readFileBytes(file) : std::string();
}

bool VarnishServer::start(std::uint16_t originPort) {
    port_ = freeLoopbackPort();
    const fs::path vcl = dir_.path() / "test.vcl";
    // The version line must come first in VCL. For originPort 8081 the backend gets .port =
    // "8081".
    writeFileBytes(vcl, "vcl 4.1;\nbackend origin { .host = \"127.0.0.1\"; .port = \"" +
                            std::to_string(originPort) + "\"; }\ninclude \"" +
                            (sourceDir() / "server" / "varnish" / "quarnel.vcl").string() +
                            "\";\n");
    // -F stops varnishd from detaching, so pid_ remains the process to stop.
    std::vector<std::string> argv = {varnishd, "-F",
                                     "-a",     "127.0.0.1:" + std::to_string(port_),
                                     "-T",     "127.0.0.1:" + std::to_string(freeLoopbackPort()),
                                     "-f",     vcl.string(),
                                     "-n",     (dir_.path() / "instance").string(),
                                     "-s",     "malloc,64m"};
    pid_ = spawnServer(std::move(argv), (dir_.path() / "varnishd.log").string(), port_);
    return pid_ > 0;
}

}  // namespace quarnel::test
