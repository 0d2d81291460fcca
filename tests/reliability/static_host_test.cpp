// A game served from a static host, with no PHP: nginx without a batch endpoint (download.php
// missing, or served as a plain file) and `python3 -m http.server`. download.php answers 404,
// 405 or 501; the job asks it once, then fetches every entry by a GET of its .bz2 file, installs
// the whole game without a box, and the next start does the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/EngineHarness.h"
#include "reliability/NginxServer.h"
#include "support/StaticHttpServer.h"
#include "support/TestSupport.h"

// Game files are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// One large file by a GET of its own, then more small files than the first batch holds, so that
// a job that asked download.php again would do so for the second batch.
std::vector<ServedFile> game(const std::string& version, double stamp = 1.0) {
    std::vector<ServedFile> files = {
        {.path = "big.pak", .content = "large " + xorshiftNoise(40000, 1), .size = 10 << 20}};
    for (int i = 0; i < 1200; ++i) {
        files.push_back({.path = "Data/f" + std::to_string(i) + ".txt",
                         .content = "file " + std::to_string(i) + " " + version,
                         .stamp = stamp});
    }
    return files;
}

struct Host {
    const char* name;
    bool servesScript;  // download.php lies in the folder as a file
    // Starts the host over `dir`; returns its base address and a way to read its request log.
    std::function<std::pair<std::string, std::function<std::string()>>(const fs::path& dir,
                                                                       std::shared_ptr<void>& keep)>
        start;
    const char* refusedPost;  // how its log records the refused batch
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(StaticHost, InstallsFromThePlainFilesWhereBatchesAreRefused) {
    const auto nginx = [](const fs::path& dir, std::shared_ptr<void>& keep) {
        auto server = std::make_shared<NginxServer>(dir);
        keep = server;
        return std::make_pair(server->baseUrl(), std::function<std::string()>(
                                                     [server] { return server->accessLog(); }));
    };
    const std::vector<Host> hosts = {
        {"nginx without PHP", false, nginx, "POST /download.php 404"},
        {"nginx serving download.php as a file", true, nginx, "POST /download.php 405"},
        {"python3 -m http.server", false,
         [](const fs::path& dir, std::shared_ptr<void>& keep) {
             auto server = std::make_shared<StaticHttpServer>(dir);
             keep = server;
             return std::make_pair(server->baseUrl(), std::function<std::string()>(
                                                          [server] { return server->log(); }));
         },
         "\"POST /download.php HTTP/1.1\" 501"},
    };
    for (const Host& host : hosts) {
        SCOPED_TRACE(host.name);
        if (std::string(host.name).starts_with("nginx") && !NginxServer::available()) {
            ADD_FAILURE() << "nginx is not installed (scripts/install-deps installs nginx-light)";
            continue;
        }
        TempDir dir{"quarnel-static-served"};
        writeServerFolder(dir.path(), game("one"));
        if (host.servesScript) {
            fs::copy_file(sourceDir() / "server" / "download.php", dir / "download.php");
        }
        std::shared_ptr<void> keep;
        const auto [address, requestLog] = host.start(dir.path(), keep);
        EngineHarness h;

        ASSERT_EQ(h.run(address), JobOutcome::Updated)
            << h.messages.dump() << h.failureDetail.toStdString() << requestLog();
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        EXPECT_EQ(h.display.status, QStringLiteral("You may start the game"));
        for (const ServedFile& f : game("one")) {
            ASSERT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
        }
        // One refused batch, then every small file by its own GET.
        const std::string first = requestLog();
        EXPECT_GE(count(first, host.refusedPost), 1u) << first;
        EXPECT_LE(count(first, "POST /download.php"), 2u) << first.substr(0, 3000);
        EXPECT_EQ(count(requestLog(), "GET /Data/f"), 1200u);

        // The next start, after a republish, does the same for what changed.
        writeServerFolder(dir.path(), game("two", 2.0));
        // A list rewritten within the second keeps its Last-Modified; the next start asks for it.
        fs::last_write_time(dir / "files.xml",
                            fs::last_write_time(dir / "files.xml") + std::chrono::seconds(2));
        ASSERT_EQ(h.run(address), JobOutcome::Updated)
            << h.messages.dump() << h.failureDetail.toStdString();
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        for (const ServedFile& f : game("two", 2.0)) {
            ASSERT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
        }
        EXPECT_LE(count(requestLog(), "POST /download.php"), count(first, "POST /download.php") + 2)
            << requestLog().substr(first.size(), 3000);
    }
}

// A folder published with --zstd on nginx without PHP: every file's .zst by a plain GET (the
// .bz2 files hold other content), and a file whose .zst is missing by its .bz2.
TEST(StaticHost, InstallsTheZstFilesByPlainGets) {
    if (!NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs nginx-light)";
    }
    TempDir tmp("quarnel-static-zstd");
    std::vector<GameFile> files;
    for (int i = 0; i < 30; ++i) {
        files.push_back({"Data/f" + std::to_string(i) + ".txt", wordText(100 + 400 * i, i)});
    }
    writeGameFolder(tmp / "game", files);
    const RunResult published =
        publishGame(tmp / "game", tmp / "server", {"--zstd-level", "3", "--patch-history", "0"});
    ASSERT_EQ(published.exitCode, 0) << published.err;
    fs::remove(tmp / "server" / "download.php");
    spoilBzip2(tmp / "server", "Data/f7.txt");
    fs::remove(tmp / "server" / "Data/f7.txt.zst");
    NginxServer nginx(tmp / "server");
    EngineHarness h;
    ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    for (const GameFile& f : files) {
        EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
    }
    const std::string requests = nginx.accessLogWith("GET /Data/f7.txt.bz2 200");
    EXPECT_EQ(count(requests, ".zst 200"), 29u) << requests;
    EXPECT_NE(requests.find("GET /Data/f7.txt.zst 404"), std::string::npos) << requests;
}
