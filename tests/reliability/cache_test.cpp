// A cache in front of the origin: Varnish with the server README's configuration
// (server/varnish/quarnel.vcl) before a static nginx. A republish while the cache still holds a
// changed file's old .bz2 under its unchanged name ends with the new files: the file that fails
// its digest is asked once more past the cache. The start whose list is unchanged stays a 304.
#include <gtest/gtest.h>

#include <filesystem>

#include "reliability/NginxServer.h"
#include "reliability/VarnishServer.h"
#include "support/HttpClient.h"
#include "support/TestSupport.h"

using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

RunResult update(const fs::path& game, const std::string& address) {
    RunOptions options;
    options.workDir = game;
    options.timeout = std::chrono::seconds(120);
    return runProgram({programPath("quarnel-update").string(), address}, options);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Why the test cannot run here, or nothing.
std::string missingServers() {
    std::string why;
    if (!VarnishServer::available(why)) {
        return why;
    }
    if (!NginxServer::available()) {
        return "nginx is not installed (scripts/install-deps installs nginx-light)";
    }
    return {};
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(CacheInFront, ARepublishWhileTheCacheHoldsTheOldFileEndsWithTheNewFiles) {
    if (const std::string missing = missingServers(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    TempDir source("quarnel-source");
    TempDir server("quarnel-server");
    writeGameFolder(source.path(), {{"Data/same.txt", "unchanged\n"},
                                    {"Data/changed.txt", "first version\n"},
                                    {"big.pak", "large " + xorshiftNoise(3 << 20, 7)},
                                    {"run.sh", "#!/bin/sh\n"}});
    ASSERT_EQ(publishGame(source.path(), server.path()).exitCode, 0);
    NginxServer origin(server.path());
    VarnishServer cache(origin.port());
    if (!cache.running()) {
        GTEST_SKIP() << "varnishd does not start here; its output:\n" << cache.log();
    }
    TempDir game("quarnel-game");

    RunResult r = update(game.path(), cache.baseUrl());
    ASSERT_EQ(r.exitCode, 0) << r.err << cache.log();
    const std::string oldSmall = readFileBytes(server / "Data/changed.txt.bz2");
    const std::string oldBig = readFileBytes(server / "big.pak.bz2");

    // The republish changes two files; their .bz2 files keep their names.
    writeGameFolder(source.path(), {{"Data/changed.txt", "second version, longer\n"},
                                    {"big.pak", "large " + xorshiftNoise(3 << 20, 8)}});
    ASSERT_EQ(publishGame(source.path(), server.path()).exitCode, 0);
    ASSERT_EQ(httpGet(cache.baseUrl() + "Data/changed.txt.bz2").body, oldSmall)
        << "the cache no longer holds the old file: the test shows nothing";
    ASSERT_EQ(httpGet(cache.baseUrl() + "big.pak.bz2").body, oldBig);

    r = update(game.path(), cache.baseUrl());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "Hashes mismatch!")) << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "did not match")) << r.out << r.err;
    EXPECT_EQ(folderDigests(game.path(), {"data.dat"}), folderDigests(source.path()));
    // Each changed file was asked of the origin once more, the unchanged one never again.
    const std::string log = origin.accessLogWith("GET /big.pak.bz2 200\nGET /big.pak.bz2 200");
    EXPECT_EQ(count(log, "GET /Data/changed.txt.bz2 200"), 2u) << log;
    EXPECT_EQ(count(log, "GET /big.pak.bz2 200"), 2u) << log;
    EXPECT_EQ(count(log, "GET /Data/same.txt.bz2 200"), 1u) << log;
    // The cache now holds the new copies.
    EXPECT_EQ(httpGet(cache.baseUrl() + "Data/changed.txt.bz2").body,
              readFileBytes(server / "Data/changed.txt.bz2"));

    // The next start: the list unchanged, answered 304 by the origin through the cache.
    const std::size_t before = count(log, "GET /files.xml 304");  // the list asked again
    r = update(game.path(), cache.baseUrl());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "All files are up to date\n")) << r.out;
    const std::string after = origin.accessLogWith("GET /files.xml 304\nGET /files.xml 304");
    EXPECT_EQ(count(after, "GET /files.xml 304"), before + 1) << after;
    EXPECT_EQ(count(after, "GET /files.xml 200"), 2u) << after;
}

TEST(CacheInFront, AFileFetchedWholeComesByItsContentNamedCopyAndByItsPathWhereThereIsNone) {
    if (const std::string missing = missingServers(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    TempDir source("quarnel-source");
    TempDir server("quarnel-server");
    const std::string big = xorshiftNoise(10 << 20, 5);  // its .bz2 is over 9 MiB
    writeGameFolder(source.path(), {{"Data/big.pak", big}, {"run.sh", "#!/bin/sh\n"}});
    ASSERT_EQ(publishGame(source.path(), server.path()).exitCode, 0);
    const std::string copy = "/objects/" + md5Hex(big) + ".bz2";
    ASSERT_TRUE(fs::exists(server.path() / copy.substr(1)));
    NginxServer origin(server.path());
    VarnishServer cache(origin.port());
    if (!cache.running()) {
        GTEST_SKIP() << "varnishd does not start here; its output:\n" << cache.log();
    }

    TempDir game("quarnel-game");
    RunResult r = update(game.path(), cache.baseUrl());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(folderDigests(game.path(), {"data.dat"}), folderDigests(source.path()));
    std::string log = origin.accessLogWith("GET " + copy + " 200");
    EXPECT_EQ(count(log, "GET " + copy + " 200"), 1u) << log;
    EXPECT_EQ(count(log, "GET /Data/big.pak.bz2"), 0u) << log;
    // A second player gets it from the cache, which keeps it for ever.
    TempDir second("quarnel-game");
    ASSERT_EQ(update(second.path(), cache.baseUrl()).exitCode, 0);
    EXPECT_EQ(count(origin.accessLog(), "GET " + copy), 1u) << origin.accessLog();

    // A folder uploaded without its copies: the first one answered 404, then every file by its
    // path, and the install completes.
    fs::remove_all(server.path() / "objects");
    TempDir third("quarnel-game");
    r = update(third.path(), origin.baseUrl());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(folderDigests(third.path(), {"data.dat"}), folderDigests(source.path()));
    log = origin.accessLogWith("GET /Data/big.pak.bz2 200");
    EXPECT_EQ(count(log, "GET " + copy + " 404"), 1u) << log;
    EXPECT_EQ(count(log, "GET /Data/big.pak.bz2 200"), 1u) << log;
}
