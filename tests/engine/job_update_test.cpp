// Whole update jobs against real servers on loopback: PHP's built-in server serving a folder
// made by quarnel-publish, and the fault server serving folders written by the test.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <bit>
#include <filesystem>

#include "common/StoredStamp.h"
#include "engine/EngineHarness.h"
#include "engine/manifest/readManifest.h"
#include "engine/transfer/FileReceiver.h"
#include "support/TestSupport.h"

// Test folders are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// The published sample of these tests: nested folders, spaces, non-ASCII letters and '&', one
// critical file, one once file and one file over 9 MiB.
std::vector<GameFile> sampleGame(bool withLarge = true) {
    std::vector<GameFile> files = {
        {"game.sh", "#!/bin/sh\necho game\n"},
        {"Data/Maps/level one.map", noise(50000, 1)},
        {"Data/Zürich & Co/straße.txt", "non-ASCII names\n"},
        {"Data/config.ini", "[video]\nwidth=800\n"},
        {"Data/critical.dat", noise(3000, 2)},
        {"saves/settings.cfg", "player settings\n"},
    };
    if (withLarge) {
        files.push_back({"Data/big.pak", noise(10 * 1024 * 1024, 3)});
    }
    for (int i = 0; i < 20; ++i) {
        files.push_back({"Data/Sounds/s" + std::to_string(i) + ".wav", noise(4000 + i, 10 + i)});
    }
    return files;
}

double newestOf(const fs::path& manifest) {
    FileSet set;
    File self;
    const std::string xml = readFileBytes(manifest);
    (void)readManifest(xml, set, self, [](const Failure&) {});
    double newest = 0;
    for (const File& f : set) {
        newest = std::max(newest, f.timestampValue());
    }
    return newest;
}

double storedStamp(const EngineHarness& h) {
    return readStoredStamp(h.context.gameFolder, h.gameExe);
}

struct Published {
    TempDir source{"quarnel-source"};
    TempDir server{"quarnel-server"};
    explicit Published(bool withLarge = true) {
        writeGameFolder(source.path(), sampleGame(withLarge));
        const RunResult r = publishGame(source.path(), server.path(),
                                        {"--critical", "Data/critical.dat", "--once", "saves/*"});
        if (r.exitCode != 0) {
            throw std::runtime_error("publishing failed: " + r.err);
        }
    }
};

}  // namespace

TEST(Job, FirstRunCopiesThePublishedGameAndLaterRunsFetchNothing) {
    Published published;
    PhpServer php(published.server.path());
    EngineHarness h;

    ASSERT_EQ(h.run(php.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_EQ(folderDigests(h.game.path(), {"data.dat"}), folderDigests(published.source.path()));
    const double newest = newestOf(published.server / "files.xml");
    EXPECT_EQ(storedStamp(h), newest);
    EXPECT_EQ(h.stamp, newest);
    // The game's program can be started.
    EXPECT_NE(fs::status(h.game / "game.sh").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    // What the player saw: the manifest, the check, the files, the final status and the end of
    // the job with both bars full, labels hidden and the buttons enabled again.
    const RecordingDisplay& d = h.display;
    EXPECT_EQ(d.tags.front(), 8);
    EXPECT_EQ(d.statuses.front(), QStringLiteral("Downloading updates list"));
    EXPECT_TRUE(d.statuses.contains(QStringLiteral("Checking files")));
    EXPECT_TRUE(d.statuses.contains(QStringLiteral("Downloading Data/big.pak")));
    EXPECT_EQ(d.status, QStringLiteral("You may start the game"));
    EXPECT_EQ(d.statusTag, 6);
    EXPECT_TRUE(std::find(d.tags.begin(), d.tags.end(), -4) != d.tags.end());
    EXPECT_TRUE(
        d.transfers.filter(QRegularExpression(QStringLiteral("^\\d+\\.\\d MB of \\d+\\.\\d MB$")))
            .size() > 0)
        << d.transfers.join(" | ").toStdString();
    EXPECT_TRUE(
        d.transfers.filter(QRegularExpression(QStringLiteral("^\\d+ MB of \\d+ MB \\(100%\\)$")))
            .size() > 0)
        << d.transfers.join(" | ").toStdString();
    for (const QString& rate : d.rates) {
        EXPECT_TRUE(rate.isEmpty() ||
                    QRegularExpression(QStringLiteral("^\\d+(\\.\\d)? (B|KB|MB)/s$"))
                        .match(rate)
                        .hasMatch())
            << rate.toStdString();
    }
    EXPECT_EQ(d.buttons, (std::vector<bool>{false, true}));
    EXPECT_FALSE(d.labelsVisible);
    EXPECT_EQ(d.fileMax, 1);
    EXPECT_EQ(d.filePosition, 1);
    EXPECT_EQ(d.totalMaximum, 1);
    EXPECT_EQ(d.totalPos, 1);
    EXPECT_EQ(d.transfer, QString());
    EXPECT_EQ(d.rate, QString());
    EXPECT_EQ(h.taskbar.states,
              (std::vector<TaskbarState>{TaskbarState::Normal, TaskbarState::None}));

    // A second start: nothing but files.xml is requested, and data.dat stays as it was.
    FaultServer server(
        [&](const HttpRequest& r) { return serveFolder(published.server.path(), r); });
    EngineHarness again;
    fs::remove_all(again.game.path());
    fs::copy(h.game.path(), again.game.path(), fs::copy_options::recursive);
    const auto stampTime = fs::last_write_time(again.game / "data.dat");
    again.stamp = storedStamp(h);
    ASSERT_EQ(again.run(server.baseUrl()), JobOutcome::Updated) << again.messages.dump();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(again.display.status, QStringLiteral("All files are up to date"));
    EXPECT_EQ(again.display.statusTag, 7);
    EXPECT_EQ(fs::last_write_time(again.game / "data.dat"), stampTime);
}

TEST(Job, FullCheckRepairsExactlyTheDamagedFileAndCriticalFilesAreAlwaysHashed) {
    Published published(false);
    FaultServer server(
        [&](const HttpRequest& r) { return serveFolder(published.server.path(), r); });
    EngineHarness h;
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    const auto expected = folderDigests(published.source.path());

    // Same size, other bytes: a start-up check trusts the timestamps and leaves it.
    std::string damaged = readFileBytes(h.game / "Data/Maps/level one.map");
    damaged[100] = static_cast<char>(damaged[100] ^ 1);
    writeFileBytes(h.game / "Data/Maps/level one.map", damaged);
    server.clearRequests();
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_NE(folderDigests(h.game.path(), {"data.dat"}), expected);

    // Full check: exactly that file comes in one batch.
    server.clearRequests();
    ASSERT_EQ(h.run(server.baseUrl(), true), JobOutcome::Updated) << h.messages.dump();
    Traffic t = trafficOf(server.requests());
    ASSERT_EQ(t.batches.size(), 1u);
    EXPECT_EQ(t.batches[0], (std::vector<std::string>{"Data/Maps/level one.map.bz2"}));
    EXPECT_EQ(folderDigests(h.game.path(), {"data.dat"}), expected);

    // A damaged critical file is found by a start-up check.
    writeFileBytes(h.game / "Data/critical.dat", "tampered");
    server.clearRequests();
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
    t = trafficOf(server.requests());
    ASSERT_EQ(t.batches.size(), 1u);
    EXPECT_EQ(t.batches[0], (std::vector<std::string>{"Data/critical.dat.bz2"}));
    EXPECT_EQ(folderDigests(h.game.path(), {"data.dat"}), expected);

    // An existing once file is never replaced, not even by a full check; a missing one comes.
    writeFileBytes(h.game / "saves/settings.cfg", "the player's own");
    ASSERT_EQ(h.run(server.baseUrl(), true), JobOutcome::Updated);
    EXPECT_EQ(readFileBytes(h.game / "saves/settings.cfg"), "the player's own");
    fs::remove(h.game / "saves/settings.cfg");
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
    EXPECT_EQ(readFileBytes(h.game / "saves/settings.cfg"), "player settings\n");
}

TEST(Job, LargeFilesComeAloneAndSmallOnesInBatchesOfEighteenMiB) {
    constexpr long long MiB = 1024 * 1024;
    TempDir dir("quarnel-served");
    std::vector<ServedFile> files;
    // The manifest's sizes decide the route; the streams themselves are small.
    for (int i = 0; i < 12; ++i) {
        files.push_back({.path = "small\\" + std::to_string(i + 10) + ".dat",
                         .content = "small " + std::to_string(i),
                         .size = 2 * MiB});
    }
    files.push_back({.path = "a-large.pak", .content = "large", .size = 9 * MiB + 1});
    files.push_back({.path = "b-edge.pak", .content = "edge", .size = 9 * MiB});
    files.push_back({.path = "c-huge.pak", .content = "huge", .size = 30 * MiB});
    writeServerFolder(dir.path(), files);
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EngineHarness h;
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();

    const Traffic t = trafficOf(server.requests());
    EXPECT_EQ(t.gets,
              (std::vector<std::string>{"/files.xml", "/a-large.pak.bz2", "/c-huge.pak.bz2"}));
    ASSERT_EQ(t.batches.size(), 2u);
    // After orderForFetch the small entries follow in an order of their own; the rule is what
    // counts: 18 MiB is not past the limit, the next file passes it and closes the batch.
    // b-edge (9 MiB) and four files of 2 MiB make 17 MiB; the fifth passes 18 MiB and closes it.
    EXPECT_EQ(t.batches[0].size(), 6u);
    EXPECT_EQ(t.batches[0].front(), "b-edge.pak.bz2");
    EXPECT_EQ(t.batches[1].size(), 7u);
    // The list and the first large file come over one connection: on a real line each new
    // connection costs a round trip before its request leaves. A request sent ahead while an
    // answer ends takes a second one, never more.
    for (const HttpRequest& r : server.requests()) {
        EXPECT_LE(r.connection, 2) << r.method << " " << r.target;
    }
    ASSERT_GE(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].connection, 1);
    EXPECT_EQ(server.requests()[1].connection, 1);
    for (const auto& batch : t.batches) {
        for (const std::string& name : batch) {
            EXPECT_TRUE(name.find('\\') != std::string::npos || name == "b-edge.pak.bz2") << name;
        }
    }
    for (const ServedFile& f : files) {
        std::string rel = f.path;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        EXPECT_EQ(readFileBytes(h.game / rel), f.content) << rel;
    }
}

TEST(Job, DigestMismatchKeepsTheOldFileAndTheStoredStamp) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), {{.path = "good.txt", .content = "good", .stamp = 7.0},
                                   {.path = "bad.txt",
                                    .content = "expected",
                                    .stamp = 9.0,
                                    .servedContent = "something else"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EngineHarness h;
    writeFileBytes(h.game / "bad.txt", "old");
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
    EXPECT_EQ(h.hashMismatches, 1);
    ASSERT_EQ(h.messages.boxes.size(), 1u);
    EXPECT_EQ(h.messages.boxes[0].text, QStringLiteral("Hashes mismatch!"));
    EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("bad.txt"));
    EXPECT_EQ(readFileBytes(h.game / "bad.txt"), "old");
    EXPECT_EQ(readFileBytes(h.game / "good.txt"), "good");
    // Not stored: the next start checks those files again.
    EXPECT_FALSE(fs::exists(h.game / "data.dat"));
    EXPECT_EQ(h.stamp, 0.0);
}
