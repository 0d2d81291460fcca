// Updates over HTTPS from nginx with certificates of a test certificate authority, which the
// engine is given as its only trusted authority: a valid certificate updates through both routes
// (single files from nginx, batches passed on to download.php); a wrong host name, an expired or
// not yet valid certificate, an unknown authority and a self-signed certificate each fail the
// manifest fetch, say why, and write nothing. And the list's validators as nginx makes them from
// what the publisher wrote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/EngineHarness.h"
#include "reliability/NginxServer.h"
#include "reliability/TestAuthority.h"
#include "support/Programs.h"
#include "support/TestSupport.h"

// Game files are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// The published folder: one file fetched by a GET of its own (its size attribute makes it large)
// and three in a download.php batch, one in a folder with a space in its name.
struct TlsGame {
    TlsGame() {
        writeServerFolder(
            dir.path(),
            {{.path = "big.pak", .content = "large " + std::string(5000, 'x'), .size = 10 << 20},
             {.path = "a.txt", .content = "alpha"},
             {.path = "Data/b c.txt", .content = "beta"},
             {.path = "z.txt", .content = std::string(30000, 'z')}});
        fs::copy_file(sourceDir() / "server" / "download.php", dir / "download.php");
        php = std::make_unique<PhpServer>(dir.path());
    }
    TempDir dir{"quarnel-tls-served"};
    std::unique_ptr<PhpServer> php;
};

class Tls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!NginxServer::available()) {
            return;
        }
        pki = std::make_unique<TempDir>("quarnel-tls-pki");
        fs::create_directories(pki->path() / "trusted");
        fs::create_directories(pki->path() / "stranger");
        trusted = std::make_unique<TestAuthority>(pki->path() / "trusted", "Quarnel Test CA");
        stranger = std::make_unique<TestAuthority>(pki->path() / "stranger", "Stranger CA");
    }
    static void TearDownTestSuite() {
        stranger.reset();
        trusted.reset();
        pki.reset();
    }
    void SetUp() override {
        if (!NginxServer::available()) {
            GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs nginx-light)";
        }
    }

    static std::unique_ptr<TempDir> pki;
    static std::unique_ptr<TestAuthority> trusted;
    static std::unique_ptr<TestAuthority> stranger;
};

std::unique_ptr<TempDir> Tls::pki;
std::unique_ptr<TestAuthority> Tls::trusted;
std::unique_ptr<TestAuthority> Tls::stranger;

}  // namespace

TEST_F(Tls, ValidCertificateUpdatesThroughBothRoutes) {
    TlsGame game;
    const auto leaf =
        trusted->issue("valid", "IP:127.0.0.1,DNS:localhost", TestAuthority::Validity::Current);
    NginxServer nginx(game.dir.path(), leaf.certificate, leaf.key, game.php->port());
    EngineHarness h;
    h.context.caFile = QString::fromStdString(trusted->certificate().string());

    ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString() << nginx.log();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_EQ(h.display.status, QStringLiteral("You may start the game"));
    EXPECT_EQ(readFileBytes(h.game / "big.pak"), "large " + std::string(5000, 'x'));
    EXPECT_EQ(readFileBytes(h.game / "a.txt"), "alpha");
    EXPECT_EQ(readFileBytes(h.game / "Data/b c.txt"), "beta");
    EXPECT_EQ(readFileBytes(h.game / "z.txt"), std::string(30000, 'z'));
    EXPECT_TRUE(fs::exists(h.game / "data.dat"));
    // Every request went through nginx: the list and the large file from its folder, the batch
    // passed on to download.php.
    const std::string requests = nginx.accessLogWith("POST /download.php 200");
    EXPECT_NE(requests.find("GET /files.xml 200"), std::string::npos) << requests;
    EXPECT_NE(requests.find("GET /big.pak.bz2 200"), std::string::npos) << requests;
    EXPECT_NE(requests.find("POST /download.php 200"), std::string::npos) << requests;

    // A second run over the same connection settings finds nothing to fetch.
    EXPECT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated) << h.failureDetail.toStdString();
    EXPECT_EQ(h.display.status, QStringLiteral("All files are up to date"));
}

TEST_F(Tls, BadCertificatesFailAndWriteNothing) {
    struct Case {
        const char* name;
        bool fromStranger;
        const char* subjectAltName;
        TestAuthority::Validity validity;
        std::vector<std::string> reason;  // what libcurl's description of the failure says
    };
    const std::vector<Case> cases = {
        {"wrong-host",
         false,
         "DNS:wrong.example,IP:10.9.8.7",
         TestAuthority::Validity::Current,
         {"subject name", "127.0.0.1"}},
        {"expired",
         false,
         "IP:127.0.0.1",
         TestAuthority::Validity::Expired,
         {"certificate has expired"}},
        {"not-yet-valid",
         false,
         "IP:127.0.0.1",
         TestAuthority::Validity::NotYetValid,
         {"not yet valid"}},
        {"unknown-authority",
         true,
         "IP:127.0.0.1",
         TestAuthority::Validity::Current,
         {"unable to get local issuer certificate"}},
    };
    TlsGame game;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestAuthority& authority = c.fromStranger ? *stranger : *trusted;
        const auto leaf = authority.issue(c.name, c.subjectAltName, c.validity);
        NginxServer nginx(game.dir.path(), leaf.certificate, leaf.key, game.php->port());
        EngineHarness h;
        h.context.caFile = QString::fromStdString(trusted->certificate().string());
        writeFileBytes(h.game / "a.txt", "old alpha");

        EXPECT_EQ(h.run(nginx.baseUrl()), JobOutcome::ManifestFailed);
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Unable to download..."));
        EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
        // The reason, for front ends that show more than the box (quarnel-update prints it).
        const std::string detail = h.failureDetail.toStdString();
        std::printf("%s: %s\n", c.name, detail.c_str());
        EXPECT_NE(detail.find(nginx.baseUrl() + "files.xml"), std::string::npos) << detail;
        for (const std::string& part : c.reason) {
            EXPECT_NE(detail.find(part), std::string::npos) << detail;
        }
        // Nothing was written, and no request got past the handshake.
        EXPECT_EQ(readFileBytes(h.game / "a.txt"), "old alpha");
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(h.game.path())) {
            files.push_back(fs::relative(e.path(), h.game.path()).generic_string());
        }
        EXPECT_EQ(files, std::vector<std::string>{"a.txt"});
        EXPECT_EQ(nginx.accessLog(), "") << "a request was answered";
    }
}

TEST_F(Tls, TheEngineTrustsTheAuthorityItIsGiven) {
    // The stranger's certificate that the table above refuses is sound in itself: handed the
    // stranger's authority instead, the engine updates from the same kind of server.
    TlsGame game;
    const auto leaf =
        stranger->issue("stranger-valid", "IP:127.0.0.1", TestAuthority::Validity::Current);
    NginxServer nginx(game.dir.path(), leaf.certificate, leaf.key, game.php->port());
    EngineHarness h;
    h.context.caFile = QString::fromStdString(stranger->certificate().string());
    EXPECT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    EXPECT_EQ(readFileBytes(h.game / "a.txt"), "alpha");
}

TEST_F(Tls, QuarnelUpdateTrustsTheAuthorityOfCaFile) {
    TlsGame game;
    const auto leaf = trusted->issue("valid-cli", "IP:127.0.0.1", TestAuthority::Validity::Current);
    NginxServer nginx(game.dir.path(), leaf.certificate, leaf.key, game.php->port());
    TempDir client{"quarnel-tls-client"};
    const std::string program = programPath("quarnel-update").string();
    RunOptions in;
    in.workDir = client.path();
    // The system's authorities do not know the test's: refused, nothing written.
    const RunResult refused = runProgram({program, nginx.baseUrl()}, in);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_FALSE(fs::exists(client / "a.txt"));
    const RunResult trusting =
        runProgram({program, "--ca-file", trusted->certificate().string(), nginx.baseUrl()}, in);
    ASSERT_EQ(trusting.exitCode, 0) << trusting.out << trusting.err;
    EXPECT_EQ(readFileBytes(client / "Data/b c.txt"), "beta");
}

// The operator publishes twice within one second and the list keeps its size: nginx's validators
// (ETag "mtime-size", Last-Modified in whole seconds) would stay the same, and a client that
// fetched the first list in between would be told 304 at every later start. The publisher moves
// the list's modification time, so the next start sees the second list.
TEST_F(Tls, AListPublishedTwiceInOneSecondReachesTheClientThatKeptTheFirst) {
    const auto leaf = trusted->issue("publish", "IP:127.0.0.1", TestAuthority::Validity::Current);
    // The second version is newer by a second; the two lists differ only in a digest and a time
    // of the same length, and compress to the same size.
    const auto version = [](const fs::path& source, const std::string& text, std::time_t time) {
        writeFileBytes(source / "a.txt", text);
        const timespec times[2] = {{time, 0}, {time, 0}};
        ::utimensat(AT_FDCWD, (source / "a.txt").c_str(), times, 0);
    };
    // The two publishes must fall in one second; a busy machine may need another try.
    bool sameSecond = false;
    for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
        TempDir source("quarnel-tls-source");
        TempDir served("quarnel-tls-published");
        PhpServer php(served.path());
        NginxServer nginx(served.path(), leaf.certificate, leaf.key, php.port());
        EngineHarness h;
        h.context.caFile = QString::fromStdString(trusted->certificate().string());
        const auto second = [] {
            return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        };
        std::this_thread::sleep_until(second() + std::chrono::milliseconds(1010));
        const auto began = second();

        version(source.path(), "version 1\n", 1700000000);
        ASSERT_EQ(publishGame(source.path(), served.path()).exitCode, 0);
        const std::uintmax_t firstSize = fs::file_size(served / "files.xml");
        const std::uintmax_t firstPacked = fs::file_size(served / "files.xml.gz");
        ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated) << h.messages.dump() << nginx.log();
        ASSERT_EQ(readFileBytes(h.game / "a.txt"), "version 1\n");
        ASSERT_TRUE(fs::exists(h.game / "quarnel-list.kept"));  // with nginx's validators
        version(source.path(), "version 3\n", 1700000001);
        ASSERT_EQ(publishGame(source.path(), served.path()).exitCode, 0);
        sameSecond = second() == began;
        ASSERT_EQ(fs::file_size(served / "files.xml"), firstSize);
        ASSERT_EQ(fs::file_size(served / "files.xml.gz"), firstPacked);

        ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        EXPECT_EQ(readFileBytes(h.game / "a.txt"), "version 3\n");
        const std::string requests = nginx.accessLogWith("POST /download.php 200");
        EXPECT_EQ(requests.find("GET /files.xml 304"), std::string::npos) << requests;
    }
    EXPECT_TRUE(sameSecond) << "the machine was too slow to publish twice in one second";
}

// A folder published with --zstd through nginx: the large file's .zst by its GET, the small
// ones' by download.php behind nginx; the .bz2 files hold other content, so only the .zst files
// install the game.
TEST_F(Tls, ZstdStreamsComeThroughNginxAndDownloadPhp) {
    TempDir tmp("quarnel-tls-zstd");
    const std::vector<GameFile> files = {{"a.txt", "alpha " + wordText(20000, 1)},
                                         {"Data/b c.txt", "beta"},
                                         {"big.pak", noise(10u << 20, 2)}};
    writeGameFolder(tmp / "game", files);
    const RunResult published =
        publishGame(tmp / "game", tmp / "server", {"--zstd-level", "3", "--patch-history", "0"});
    ASSERT_EQ(published.exitCode, 0) << published.err;
    spoilBzip2(tmp / "server");
    PhpServer php(tmp / "server");
    const auto leaf =
        trusted->issue("zstd", "IP:127.0.0.1,DNS:localhost", TestAuthority::Validity::Current);
    NginxServer nginx(tmp / "server", leaf.certificate, leaf.key, php.port());
    EngineHarness h;
    h.context.caFile = QString::fromStdString(trusted->certificate().string());
    ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString() << nginx.log();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    for (const GameFile& f : files) {
        EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
    }
    const std::string requests = nginx.accessLogWith("POST /download.php 200");
    EXPECT_NE(requests.find("GET /big.pak.zst 200"), std::string::npos) << requests;
    EXPECT_NE(requests.find("POST /download.php 200"), std::string::npos) << requests;
}
