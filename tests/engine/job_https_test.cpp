// One update over HTTPS: nginx with a certificate from a test authority in front of PHP's
// server. The job trusts the test authority only through EngineContext::caFile; without it the
// same server is refused, because verification is always on.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "engine/EngineHarness.h"
#include "support/TestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that
// nginx inherits the environment of the test.
extern char** environ;

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// Returns the first candidate that exists, or an empty path, which the tests turn into a skip
// instead of a failure.
fs::path findNginx() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

// Throws when the program fails, which ends the test at the step that went wrong, with the
// program's own error output, instead of later on a file that was never written.
void run(const std::vector<std::string>& argv) {
    const RunResult r = runProgram(argv);
    if (r.exitCode != 0) {
        throw std::runtime_error(argv[0] + " failed: " + r.err);
    }
}

// A certificate authority and a certificate for 127.0.0.1 signed by it.
void makeCertificates(const fs::path& dir) {
    const std::string d = dir.string();
    // With -x509 the result is a self-signed certificate instead of a request. -nodes leaves the
    // key unencrypted, as nobody is there to type a passphrase.
    run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=Quarnel test authority", "-keyout", d + "/ca.key", "-out", d + "/ca.pem"});
    run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
         d + "/server.key", "-out", d + "/server.csr"});
    // Clients compare an IP address with the subjectAltName entries, so the common name alone
    // would not do. The entry goes through an extension file because it is not part of the signing
    // request made above.
    writeFileBytes(dir / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    run({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
         d + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", d + "/san.ext", "-out",
         d + "/server.pem"});
}

// nginx in the foreground, one process, serving `root` over TLS and passing download.php on to
// PHP's server; `extra` is more of the server block's configuration.
class Nginx {
  public:
    Nginx(const fs::path& binary, const fs::path& certs, const fs::path& root,
          std::uint16_t phpPort, const std::string& extra = {})
        : port_(freeLoopbackPort()) {
        const std::string p = prefix_.path().string();
        fs::create_directories(prefix_ / "logs");
        // With daemon and master_process off, the spawned process is the server itself, so pid_ is
        // the right one to signal and wait for. The temporary paths all point into the prefix
        // because the built-in defaults may not be writable for an ordinary user. download.php is
        // matched exactly; other requests are answered from root, unless `extra` adds a location
        // for them.
        writeFileBytes(prefix_ / "nginx.conf",
                       "daemon off;\nmaster_process off;\nerror_log " + p +
                           "/logs/error.log;\n"
                           "pid " +
                           p +
                           "/nginx.pid;\nevents {}\nhttp {\n"
                           "  access_log off;\n"
                           "  client_body_temp_path " +
                           p +
                           "/body;\n"
                           "  proxy_temp_path " +
                           p +
                           "/proxy;\n"
                           "  fastcgi_temp_path " +
                           p +
                           "/fastcgi;\n"
                           "  uwsgi_temp_path " +
                           p +
                           "/uwsgi;\n"
                           "  scgi_temp_path " +
                           p +
                           "/scgi;\n"
                           "  server {\n"
                           "    listen 127.0.0.1:" +
                           std::to_string(port_) +
                           " ssl;\n"
                           "    ssl_certificate " +
                           (certs / "server.pem").string() +
                           ";\n"
                           "    ssl_certificate_key " +
                           (certs / "server.key").string() +
                           ";\n"
                           "    root " +
                           root.string() +
                           ";\n"
                           "    location = /download.php { proxy_pass http://127.0.0.1:" +
                           std::to_string(phpPort) + "; }\n" + extra + "  }\n}\n");
        // args holds pointers into these strings, so argv must stay alive and unchanged until
        // posix_spawn has returned. The list has to end with a null pointer.
        std::vector<std::string> argv = {binary.string(), "-p", p, "-c", p + "/nginx.conf"};
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        // posix_spawn returns the error number itself, with zero for success, and it takes the
        // path as given without searching PATH.
        if (posix_spawn(&pid_, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) {
            throw std::runtime_error("nginx could not be started");
        }
        // Waits at most 500 times 20 ms, about ten seconds, and goes on as soon as the port
        // answers. The loop can also end by its count, so the port is tried once more afterwards.
        for (int i = 0; i < 500 && !loopbackPortAnswers(port_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!loopbackPortAnswers(port_)) {
            throw std::runtime_error("nginx does not answer: " +
                                     readFileBytes(prefix_ / "logs/error.log"));
        }
    }
    ~Nginx() {
        // Waiting after the signal collects the child and makes sure that nginx has ended before
        // prefix_, which holds its configuration and logs, is destroyed.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // The closing slash is required, since the job refuses an address without it. The host has to
    // be the address named in the certificate.
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    TempDir prefix_{"quarnel-nginx"};
    std::uint16_t port_;
    pid_t pid_ = -1;
};

}  // namespace

TEST(Https, UpdatesThroughATrustedServerAndRefusesAnUntrustedOne) {
    const fs::path nginx = findNginx();
    if (nginx.empty()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    TempDir certs("quarnel-certs");
    makeCertificates(certs.path());
    TempDir source("quarnel-source");
    TempDir server("quarnel-server");
    writeGameFolder(source.path(), {{"Data/small.txt", "small\n"},
                                    {"Data/large.bin", std::string(1024 * 1024, 'L')},
                                    {"readme.txt", "over TLS\n"}});
    ASSERT_EQ(publishGame(source.path(), server.path()).exitCode, 0);
    // PHP's server comes first because its port is written into the nginx configuration.
    // Destruction runs the other way round, so nginx stops before the server behind it.
    PhpServer php(server.path());
    Nginx tls(nginx, certs.path(), server.path(), php.port());

    EngineHarness trusted;
    // This setting is the only difference between the two harnesses, so the refusal further down
    // can only come from the unknown authority.
    trusted.context.caFile = QString::fromStdString((certs / "ca.pem").string());
    ASSERT_EQ(trusted.run(tls.baseUrl()), JobOutcome::Updated) << trusted.messages.dump();
    // data.dat is left out because the job adds it and the source folder has no such file.
    EXPECT_EQ(folderDigests(trusted.game.path(), {"data.dat"}), folderDigests(source.path()));

    EngineHarness untrusted;
    // The very first request fails in the TLS handshake, so the job ends without a manifest and
    // the game folder stays empty.
    EXPECT_EQ(untrusted.run(tls.baseUrl()), JobOutcome::ManifestFailed);
    EXPECT_TRUE(
        untrusted.failureDetail.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << untrusted.failureDetail.toStdString();
    EXPECT_TRUE(fs::is_empty(untrusted.game.path()));
}

TEST(Https, ARedirectToPlainHttpIsNeverFollowed) {
    const fs::path nginx = findNginx();
    if (nginx.empty()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    TempDir certs("quarnel-certs");
    makeCertificates(certs.path());
    TempDir server("quarnel-server");
    writeServerFolder(server.path(), {{.path = "a.txt", .content = "a"}});
    FaultServer plain([&](const HttpRequest& r) { return serveFolder(server.path(), r); });
    PhpServer php(server.path());
    // The redirect leads to a working server with a complete folder. A job that followed it would
    // find a valid manifest and update, so the failure expected below can only mean that it
    // stopped at the redirect.
    Nginx tls(nginx, certs.path(), server.path(), php.port(),
              "    location = /plain/files.xml { return 302 " + plain.baseUrl() + "files.xml; }\n");

    EngineHarness h;
    // The authority is trusted here, so that the certificate cannot be what makes the job fail.
    h.context.caFile = QString::fromStdString((certs / "ca.pem").string());
    EXPECT_EQ(h.run(tls.baseUrl() + "plain/"), JobOutcome::ManifestFailed);
    // The outcome alone could also come from a redirect that was followed and then failed; a count
    // of zero shows that no request left over plain HTTP.
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_TRUE(fs::is_empty(h.game.path()));
}
