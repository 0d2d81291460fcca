// A game published with --packs, installed from static hosts: nginx without PHP and the fault
// server (Range requests of the packs, one per run of entries), `python3 -m http.server` (which
// answers a Range request with the whole file: the plain .bz2 files then), and the faults of a
// pack answer: 416, a missing pack, 200 for a range, an answer that breaks off or ends early.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <regex>

#include "engine/EngineHarness.h"
#include "reliability/NginxServer.h"
#include "support/FaultServer.h"
#include "support/GameFolder.h"
#include "support/Programs.h"
#include "support/StaticHttpServer.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

std::vector<GameFile> game(const std::string& version, int small = 300) {
    std::vector<GameFile> files = {{"big.pak", noise(10 << 20, 7)}};
    for (int i = 0; i < small; ++i) {
        files.push_back({"Data/f" + std::to_string(i) + ".txt",
                         "file " + std::to_string(i) + " " + version + noise(3000, i)});
    }
    return files;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A published folder with packs: publishes `files` from `root`/game into `root`/server.
fs::path publishWithPacks(const fs::path& root, const std::vector<GameFile>& files,
                          const std::vector<std::string>& more = {}) {
    const fs::path gameDir = root / "game", server = root / "server";
    writeGameFolder(gameDir, files);
    std::vector<std::string> args = {"--packs", "--patch-history", "0"};
    args.insert(args.end(), more.begin(), more.end());
    const RunResult run = publishGame(gameDir, server, args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return server;
}

void expectInstalled(const EngineHarness& h, const std::vector<GameFile>& files) {
    for (const GameFile& f : files) {
        ASSERT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
    }
}

// "bytes=A-B" of a request; {-1, -1} without one.
std::pair<long long, long long> rangeOf(const HttpRequest& request) {
    std::smatch m;
    const std::string range = request.header("Range");
    if (!std::regex_match(range, m, std::regex("bytes=(\\d+)-(\\d+)"))) {
        return {-1, -1};
    }
    return {std::stoll(m[1]), std::stoll(m[2])};
}

// A static host over `dir`: GETs of files, Range requests answered 206 (one range), download.php
// refused with 404 as a host without PHP does.
Reply serveStatic(const fs::path& dir, const HttpRequest& request) {
    if (request.method != "GET") {
        return Reply::notFound();
    }
    const auto [first, last] = rangeOf(request);
    if (first < 0) {
        return serveFolder(dir, request);
    }
    const std::string bytes = readFileBytes(dir / request.path().substr(1));
    if (first >= static_cast<long long>(bytes.size())) {
        return Reply::http(416, "");
    }
    const long long end = std::min<long long>(last, static_cast<long long>(bytes.size()) - 1);
    return Reply::http(
        206, bytes.substr(static_cast<size_t>(first), static_cast<size_t>(end - first + 1)),
        {{"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" +
                               std::to_string(bytes.size())}});
}

bool isPack(const HttpRequest& request) {
    return request.path().starts_with("/packs/");
}

}  // namespace

TEST(PackHost, NginxWithoutPhpServesTheSmallFilesByAFewRangeRequests) {
    if (!NginxServer::available()) {
        GTEST_FAIL() << "nginx is not installed (scripts/install-deps installs nginx-light)";
    }
    TempDir dir{"quarnel-pack-host"};
    const fs::path server = publishWithPacks(dir.path(), game("one"));
    fs::remove(server / "download.php");  // a static host
    NginxServer nginx(server);
    EngineHarness h;
    ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString() << nginx.accessLog();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    expectInstalled(h, game("one"));
    const std::string log = nginx.accessLog();
    EXPECT_EQ(count(log, "GET /Data/"), 0u) << log;
    EXPECT_EQ(count(log, "POST /download.php"), 0u) << log;
    EXPECT_EQ(count(log, "GET /objects/"), 1u) << log;  // the large file's content-named copy
    EXPECT_EQ(count(log, " 206"), 1u) << log;           // one pack, one run

    // A republish of a few changed files: the unchanged entries keep their pack, and the update
    // asks the new pack for its range only.
    std::vector<GameFile> two = game("one");
    for (int i : {3, 150, 299}) {
        two[static_cast<size_t>(i) + 1].content = "changed " + std::to_string(i);
    }
    writeGameFolder(dir / "game", two);
    const RunResult republish =
        publishGame(dir / "game", server, {"--packs", "--patch-history", "0"});
    ASSERT_EQ(republish.exitCode, 0) << republish.err;
    EXPECT_NE(republish.out.find("packs: 1 written, 1 kept"), std::string::npos) << republish.out;
    fs::remove(server / "download.php");
    fs::last_write_time(server / "files.xml",
                        fs::last_write_time(server / "files.xml") + std::chrono::seconds(2));
    ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    expectInstalled(h, two);
    const std::string after = nginx.accessLog().substr(log.size());
    EXPECT_EQ(count(after, " 206"), 1u) << after;
    EXPECT_EQ(count(after, "GET /Data/"), 0u) << after;

    // Files lost from the folder while the list stays: the start the server answers 304 reads
    // the compact plan, which keeps the pack places, and the files come by range again.
    for (int i : {10, 11, 200}) {
        fs::remove(h.game / two[static_cast<size_t>(i) + 1].path);
    }
    const std::size_t before = nginx.accessLog().size();
    ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    expectInstalled(h, two);
    const std::string third = nginx.accessLog().substr(before);
    EXPECT_EQ(count(third, "GET /files.xml 304"), 1u) << third;
    EXPECT_GE(count(third, " 206"), 1u) << third;
    EXPECT_EQ(count(third, "GET /Data/"), 0u) << third;
}

TEST(PackHost, AHostThatIgnoresRangesGetsThePlainFilesUnlessTheRangeIsTheWholePack) {
    TempDir dir{"quarnel-pack-host"};
    const fs::path server = publishWithPacks(dir.path(), game("one"));
    fs::remove(server / "download.php");
    StaticHttpServer python(server);  // python3 -m http.server: 200 and the whole pack
    EngineHarness h;
    // A first install needs the whole pack: the whole file is the range asked for.
    ASSERT_EQ(h.run(python.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString() << python.log();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    expectInstalled(h, game("one"));
    const std::string first = python.log();
    EXPECT_EQ(count(first, "GET /packs/"), 1u) << first;
    EXPECT_EQ(count(first, "GET /Data/f"), 0u) << first;

    // Every other small file lost: the range is part of the pack, the host sends all of it, and
    // the files come from their own .bz2 instead; the pack is asked once.
    for (int i = 0; i < 300; i += 2) {
        fs::remove(h.game / ("Data/f" + std::to_string(i) + ".txt"));
    }
    ASSERT_EQ(h.run(python.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    expectInstalled(h, game("one"));
    const std::string second = python.log().substr(first.size());
    EXPECT_EQ(count(second, "GET /packs/"), 1u) << second;
    EXPECT_EQ(count(second, "GET /Data/f"), 150u);
}

TEST(PackHost, PackFaultsEndInTheRightFiles) {
    TempDir dir{"quarnel-pack-host"};
    const std::vector<GameFile> files = game("one", 60);
    const fs::path server = publishWithPacks(dir.path(), files);
    struct Case {
        const char* name;
        // The answer to the n-th request of a pack (0 for the first).
        std::function<Reply(const HttpRequest&, int)> pack;
        std::size_t plainGets;  // GETs of the small files' own .bz2 (all 60, or none)
        int packRequests;
        int pauses;  // a broken or busy range costs one retry's pause; a refused one none
    };
    const auto rangeAnswer = [&](const HttpRequest& r) { return serveStatic(server, r); };
    const std::vector<Case> cases = {
        {"416", [](const HttpRequest&, int) { return Reply::http(416, ""); }, 60, 1, 0},
        {"missing pack", [](const HttpRequest&, int) { return Reply::notFound(); }, 60, 1, 0},
        {"200 and the whole pack, which is the range asked for",
         [&](const HttpRequest& r, int) {
             return Reply::ok(readFileBytes(server / r.path().substr(1)));
         },
         0, 1, 0},
        {"200 and more than the range asked for",
         [&](const HttpRequest& r, int) {
             return Reply::ok(readFileBytes(server / r.path().substr(1)) + "more");
         },
         60, 1, 0},
        {"busy (503, Retry-After: 1) once, then the range",
         [&](const HttpRequest& r, int n) {
             return n == 0 ? Reply::http(503, "busy\n", {{"Retry-After", "1"}}) : rangeAnswer(r);
         },
         0, 2, 1},
        {"the range breaks off in the middle, then is asked again from where it broke",
         [&](const HttpRequest& r, int n) {
             Reply reply = rangeAnswer(r);
             return n == 0 ? std::move(reply.after(reply.body().size() / 2, Fault::Reset)) : reply;
         },
         0, 2, 1},
        {"the range ends early, then is asked again from where it ended",
         [&](const HttpRequest& r, int n) {
             Reply reply = rangeAnswer(r);
             return n == 0 ? std::move(reply.after(reply.body().size() / 3, Fault::Close)) : reply;
         },
         0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int packRequests = 0;
        FaultServer fault([&](const HttpRequest& r) {
            if (isPack(r)) {
                return c.pack(r, packRequests++);
            }
            return serveStatic(server, r);
        });
        EngineHarness h;
        int pauses = 0;
        h.context.retryPause = [&pauses](std::chrono::milliseconds) { ++pauses; };
        ASSERT_EQ(h.run(fault.baseUrl()), JobOutcome::Updated)
            << h.messages.dump() << h.failureDetail.toStdString();
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        expectInstalled(h, files);
        std::size_t plain = 0;
        std::vector<std::pair<long long, long long>> ranges;
        for (const HttpRequest& r : fault.requests()) {
            plain += r.path().starts_with("/Data/f") ? 1 : 0;
            if (isPack(r)) {
                ranges.push_back(rangeOf(r));
            }
        }
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(plain, c.plainGets);
        EXPECT_EQ(packRequests, c.packRequests);
        if (c.packRequests > 1) {
            // The second range ends where the first one ended and begins where an entry of it
            // begins: the same after a busy answer, past its start after a broken one.
            ASSERT_GE(ranges.size(), 2u);
            EXPECT_EQ(ranges[1].second, ranges[0].second);
            if (std::string_view(c.name).starts_with("busy")) {
                EXPECT_EQ(ranges[1].first, ranges[0].first);
            } else {
                EXPECT_GT(ranges[1].first, ranges[0].first);
            }
        }
    }
}

TEST(PackHost, EntriesInPlaceAreSkippedInsideOneRange) {
    TempDir dir{"quarnel-pack-host"};
    const std::vector<GameFile> files = game("one", 60);
    const fs::path server = publishWithPacks(dir.path(), files);
    FaultServer fault([&](const HttpRequest& r) { return serveStatic(server, r); });
    EngineHarness h;
    // Every other small file is in place already: the job needs the rest, a few KiB apart.
    fs::create_directories(h.game / "Data");
    for (size_t i = 1; i < files.size(); i += 2) {
        writeFileBytes(h.game / files[i].path, files[i].content);
    }
    ASSERT_EQ(h.run(fault.baseUrl(), true), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    expectInstalled(h, files);
    std::vector<std::pair<long long, long long>> ranges;
    for (const HttpRequest& r : fault.requests()) {
        EXPECT_FALSE(r.path().starts_with("/Data/")) << r.target;
        if (isPack(r)) {
            ranges.push_back(rangeOf(r));
        }
    }
    ASSERT_EQ(ranges.size(), 1u);   // the gaps are far below the merge limit
    EXPECT_GT(ranges[0].first, 0);  // the pack's first entry was in place
}

TEST(PackHost, ARangeThatBreaksOffGoesOnFromTheNextMirror) {
    TempDir dir{"quarnel-pack-host"};
    const std::vector<GameFile> files = game("one", 60);
    const fs::path server = publishWithPacks(dir.path(), files);
    FaultServer first([&](const HttpRequest& r) {
        Reply reply = serveStatic(server, r);
        return isPack(r) ? std::move(reply.after(reply.body().size() / 2, Fault::Reset)) : reply;
    });
    FaultServer mirror([&](const HttpRequest& r) { return serveStatic(server, r); });
    EngineHarness h;
    h.mirrors = {QString::fromStdString(mirror.baseUrl())};
    int pauses = 0;
    h.context.retryPause = [&pauses](std::chrono::milliseconds) { ++pauses; };
    ASSERT_EQ(h.run(first.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    expectInstalled(h, files);
    EXPECT_EQ(pauses, 0);  // left for the mirror at once
    std::vector<std::pair<long long, long long>> ranges;
    for (const HttpRequest& r : mirror.requests()) {
        EXPECT_FALSE(r.path().starts_with("/Data/")) << r.target;
        if (isPack(r)) {
            ranges.push_back(rangeOf(r));
        }
    }
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_GT(ranges[0].first, 0);  // the rest, from the entry where the first host broke off
}

TEST(PackHost, WithZstdStreamsTooTheSmallFilesComeFromThePacks) {
    if (!NginxServer::available()) {
        GTEST_FAIL() << "nginx is not installed (scripts/install-deps installs nginx-light)";
    }
    TempDir dir{"quarnel-pack-host"};
    const std::vector<GameFile> files = game("one", 60);
    const fs::path server = publishWithPacks(dir.path(), files, {"--zstd"});
    fs::remove(server / "download.php");
    NginxServer nginx(server);
    EngineHarness h;
    ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString() << nginx.accessLog();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    expectInstalled(h, files);
    // The packs hold the bzip2 streams: the small files come from there, the large one as .zst.
    const std::string log = nginx.accessLog();
    EXPECT_EQ(count(log, "GET /Data/"), 0u) << log;
    EXPECT_EQ(count(log, " 206"), 1u) << log;
    EXPECT_EQ(count(log, "GET /big.pak.zst 200"), 1u) << log;
}
