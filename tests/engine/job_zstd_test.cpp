// Installs from a server folder published with --zstd: the .zst files come by batches of
// download.php, by single GETs and from a static host; an older download.php that answers .bz2
// files to a zstd request, a .zst that is missing and one that is damaged.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/EngineHarness.h"
#include "support/StaticHttpServer.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// Small files for batches and one over the single-request threshold.
std::vector<GameFile> gameFiles() {
    std::vector<GameFile> files;
    for (unsigned i = 0; i < 12; ++i) {
        files.push_back({"data/f" + std::to_string(i) + ".txt", wordText(3000 + 5000 * i, i)});
    }
    files.push_back({"empty.txt", ""});
    files.push_back({"big/large.pak", noise(10u << 20, 99)});
    return files;
}

// The game published with --zstd once per test run; each case gets a copy.
const fs::path& publishedFolder() {
    static TempDir tmp("quarnel-zstd-job");
    static const fs::path server = [] {
        writeGameFolder(tmp / "game", gameFiles());
        const RunResult r = publishGame(tmp / "game", tmp / "server",
                                        {"--zstd-level", "3", "--patch-history", "0"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return tmp / "server";
    }();
    return server;
}

struct Case {
    const char* name;
    enum { Php, OldPhp, Static } host;
    bool parallel;
    bool spoil;              // every .bz2 is wrong: only the .zst files install the game
    std::string missingZst;  // this .zst is removed (its .bz2 stays right)
};

}  // namespace

TEST(ZstdInstall, FromBatchesSinglesAndStaticHostsWithFallBacks) {
    // A script from before the zstd field: the same, with the field never looked at.
    std::string oldScript = readFileBytes(fs::path(QUARNEL_SOURCE_DIR) / "server" / "download.php");
    const std::string asked = "$wantsZstd = isset($_POST['zstd']) && $_POST['zstd'] === '1';";
    ASSERT_NE(oldScript.find(asked), std::string::npos);
    oldScript.replace(oldScript.find(asked), asked.size(), "$wantsZstd = false;");
    const Case cases[] = {
        {"download.php, parallel", Case::Php, true, true, ""},
        {"download.php, entry by entry", Case::Php, false, true, ""},
        {"download.php without the small .zst", Case::Php, true, true, "data/f3.txt"},
        {"download.php without the large .zst", Case::Php, true, true, "big/large.pak"},
        {"an older download.php", Case::OldPhp, true, false, ""},
        {"a static host", Case::Static, true, true, ""},
        {"a static host without a .zst", Case::Static, true, true, "data/f5.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir copy("quarnel-zstd-case");
        const fs::path served = copy / "server";
        fs::copy(publishedFolder(), served, fs::copy_options::recursive);
        if (c.spoil) {
            spoilBzip2(served, c.missingZst);
        }
        if (!c.missingZst.empty()) {
            ASSERT_TRUE(fs::remove(served / (c.missingZst + ".zst")));
        }
        if (c.host == Case::OldPhp) {
            writeFileBytes(served / "download.php", oldScript);
        }
        std::unique_ptr<PhpServer> php;
        std::unique_ptr<StaticHttpServer> plain;
        std::string address;
        if (c.host == Case::Static) {
            plain = std::make_unique<StaticHttpServer>(served);
            address = plain->baseUrl();
        } else {
            php = std::make_unique<PhpServer>(served);
            address = php->baseUrl();
        }
        EngineHarness h;
        h.context.parallelReceive = c.parallel;
        EXPECT_EQ(h.run(address), JobOutcome::Updated);
        EXPECT_EQ(h.hashMismatches, 0);
        EXPECT_TRUE(h.messages.boxes.empty());
        for (const GameFile& f : gameFiles()) {
            EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
        }
        if (c.host == Case::Static && c.missingZst.empty()) {
            // The next start is answered 304 and goes by the compact plan, which keeps the
            // .zst sizes: a file removed meanwhile comes as its .zst again.
            fs::remove(h.game / "data/f2.txt");
            EXPECT_EQ(h.run(address), JobOutcome::Updated);
            EXPECT_NE(plain->log().find("\"GET /files.xml HTTP/1.1\" 304"), std::string::npos)
                << plain->log();
            EXPECT_EQ(readFileBytes(h.game / "data/f2.txt"), gameFiles()[2].content);
        }
    }
}

TEST(ZstdInstall, ADamagedZstIsADigestOrDecodeFailureOfThatFile) {
    for (const bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "parallel" : "entry by entry");
        TempDir copy("quarnel-zstd-damaged");
        const fs::path served = copy / "server";
        fs::copy(publishedFolder(), served, fs::copy_options::recursive);
        for (const char* path : {"data/f4.txt.zst", "big/large.pak.zst"}) {
            std::string frame = readFileBytes(served / path);
            frame[frame.size() / 2] ^= 0x21;
            writeFileBytes(served / path, frame);
        }
        PhpServer php(served);
        EngineHarness h;
        h.context.parallelReceive = parallel;
        const JobOutcome outcome = h.run(php.baseUrl());
        EXPECT_TRUE(outcome == JobOutcome::Updated || outcome == JobOutcome::FetchFailed);
        EXPECT_FALSE(h.messages.boxes.empty()) << "the damage is shown";
        EXPECT_FALSE(fs::exists(h.game / "data/f4.txt")) << "no damaged content is put in place";
        EXPECT_FALSE(fs::exists(h.game / "big/large.pak"));
    }
}

// A .zst transfer that breaks off is asked for again, whole (a .zst is not resumed), and the
// entry is then in place; a batch answered with .bz2 files (a server without the zstd field)
// installs the rest.
TEST(ZstdInstall, ABrokenZstTransferIsAskedForAgainWhole) {
    const fs::path& served = publishedFolder();
    bool cut = false;
    FaultServer server([&](const HttpRequest& r) {
        Reply reply = serveFolder(served, r);
        if (r.path() == "/big/large.pak.zst" && !std::exchange(cut, true)) {
            reply.after(3u << 20, Fault::Reset);
        }
        return reply;
    });
    EngineHarness h;
    h.context.parallelReceive = true;
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.failureDetail.toStdString();
    EXPECT_EQ(h.hashMismatches, 0);
    for (const GameFile& f : gameFiles()) {
        EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
    }
    std::vector<HttpRequest> large;
    for (const HttpRequest& r : server.requests()) {
        if (r.path() == "/big/large.pak.zst") {
            large.push_back(r);
        }
    }
    ASSERT_EQ(large.size(), 2u);
    EXPECT_FALSE(large[1].hasHeader("Range")) << "asked for whole again";
}
