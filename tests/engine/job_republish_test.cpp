// The operator publishes while players update: a client holding the old list receives the new
// .bz2 files. On the first digest mismatch the job asks whether the list changed; with the new
// list it goes on without a box for what the new list explains. What is left is told in one box
// (the file's own "Hashes mismatch!" when there is one), never one per file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "common/StoredStamp.h"
#include "engine/EngineHarness.h"
#include "support/TestSupport.h"

// Test folders are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

std::vector<ServedFile> version(const std::string& tag, double stamp, int files) {
    std::vector<ServedFile> out{{.path = "game.sh", .content = "#!/bin/sh\n"}};
    for (int i = 0; i < files; ++i) {
        out.push_back({.path = "Data/f" + std::to_string(i) + ".dat",
                       .content = tag + std::to_string(i) + std::string(3000, 'x'),
                       .stamp = stamp});
    }
    return out;
}

// `version` with `big` large files after it (Big/a.bin, Big/b.bin, ...): fetched first, one by
// one, in path order.
std::vector<ServedFile> withBig(const std::string& tag, double stamp, int files, int big) {
    std::vector<ServedFile> out = version(tag, stamp, files);
    for (int i = 0; i < big; ++i) {
        const std::string name = "Big/" + std::string(1, static_cast<char>('a' + i)) + ".bin";
        out.push_back({.path = name, .content = tag + name, .stamp = stamp, .size = 10 << 20});
    }
    return out;
}

}  // namespace

TEST(Republish, ANewListFoundAfterTheFirstMismatchIsFollowedWithoutABox) {
    struct Row {
        const char* name;
        bool validators;     // the list comes with an ETag: the second request is conditional
        int brokenBoth = 0;  // files whose .bz2 matches neither list
        std::size_t boxes = 0;
        QString text;  // the box's text starts with this
    };
    const std::vector<Row> rows = {
        {.name = "a server with validators", .validators = true},
        {.name = "a server without validators", .validators = false},
        {.name = "one file broken in both lists",
         .validators = true,
         .brokenBoth = 1,
         .boxes = 1,
         .text = QStringLiteral("Hashes mismatch!")},
        {.name = "three files broken in both lists",
         .validators = true,
         .brokenBoth = 3,
         .boxes = 1,
         .text = QStringLiteral("3 files did not match the update list: Data/f")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir v1("quarnel-v1");
        TempDir v2("quarnel-v2");
        writeServerFolder(v1.path(), version("one ", 1.0, 20));
        std::vector<ServedFile> next = version("two ", 2.0, 20);
        for (int i = 0; i < row.brokenBoth; ++i) {
            next[static_cast<std::size_t>(i) + 1].servedContent = "broken";
        }
        writeServerFolder(v2.path(), next);
        // The player's client read v1's list; then the operator published v2 over it.
        std::atomic<int> lists{0};
        FaultServer server([&](const HttpRequest& r) {
            if (r.path() == "/files.xml") {
                const fs::path& served = lists++ == 0 ? v1.path() : v2.path();
                const std::string list = readFileBytes(served / "files.xml");
                const std::string etag = "\"" + md5Hex(list) + "\"";
                if (row.validators && r.header("If-None-Match") == etag) {
                    return Reply::http(304, "", {{"ETag", etag}});
                }
                return row.validators ? Reply::http(200, list, {{"ETag", etag}}) : Reply::ok(list);
            }
            return serveFolder(v2.path(), r);
        });
        EngineHarness h;

        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        EXPECT_EQ(lists.load(), 2);
        ASSERT_EQ(h.messages.boxes.size(), row.boxes) << h.messages.dump();
        if (row.boxes == 1) {
            EXPECT_TRUE(h.messages.boxes[0].text.startsWith(row.text)) << h.messages.dump();
            EXPECT_EQ(h.hashMismatches, row.brokenBoth);
        }
        for (std::size_t i = static_cast<std::size_t>(row.brokenBoth) + 1; i < next.size(); ++i) {
            EXPECT_EQ(readFileBytes(h.game / next[i].path), next[i].content) << next[i].path;
        }
        // The stamp moves only when every file arrived whole: that of the new list.
        EXPECT_EQ(fs::exists(h.game / "data.dat"), row.brokenBoth == 0);
        if (row.brokenBoth == 0) {
            EXPECT_EQ(readStoredStamp(h.context.gameFolder, h.gameExe), 2.0);
        }
    }
}

// The first mismatch stops the fetch before it sends another request: with a new list, nothing
// more of the old plan is asked for (at most the request already sent ahead), and a large file
// the publish changed is received once, by the new list; with the same list the fetch goes on
// where it stopped, and every file is asked for once.
TEST(Republish, TheFirstMismatchStopsTheOldPlan) {
    struct Row {
        const char* name;
        bool published;  // the second request for the list finds the new one
    };
    for (const Row& row : {Row{"a new list", true}, Row{"the same list", false}}) {
        SCOPED_TRACE(row.name);
        TempDir v1("quarnel-v1");
        TempDir v2("quarnel-v2");
        writeServerFolder(v1.path(), withBig("one ", 1.0, 20, 3));
        std::vector<ServedFile> next = withBig("two ", 2.0, 20, 3);
        if (!row.published) {
            // Only Big/a.bin's .bz2 was touched, and the list was not republished.
            next = withBig("one ", 1.0, 20, 3);
            next[next.size() - 3].servedContent = "touched";
        }
        writeServerFolder(v2.path(), next);
        std::mutex lock;
        std::vector<std::string> asked;  // "list", or the path of each GET, or "batch"
        FaultServer server([&](const HttpRequest& r) {
            bool first = false;
            {
                std::lock_guard held(lock);
                asked.push_back(r.path() == "/files.xml" ? "list"
                                : r.method == "POST"     ? "batch"
                                                         : r.path());
                first = std::count(asked.begin(), asked.end(), "list") == 1;
            }
            if (r.path() == "/files.xml") {
                return Reply::ok(
                    readFileBytes((first || !row.published ? v1.path() : v2.path()) / "files.xml"));
            }
            return serveFolder(v2.path(), r);
        });
        EngineHarness h;

        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        const auto second =
            std::find(std::find(asked.begin(), asked.end(), "list") + 1, asked.end(), "list");
        ASSERT_NE(second, asked.end()) << "the list was not asked for again";
        // Before the list is asked for again: the file that failed and at most the one sent
        // ahead of the answer; no batch.
        const std::vector<std::string> before(asked.begin() + 1, second);
        EXPECT_LE(before.size(), 2U);
        EXPECT_EQ(std::count(before.begin(), before.end(), "batch"), 0);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "/Big/c.bin.bz2"), 1);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "list"), 2);
        if (row.published) {
            EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
            for (const ServedFile& f : next) {
                EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
            }
            EXPECT_EQ(readStoredStamp(h.context.gameFolder, h.gameExe), 2.0);
        } else {
            // The fetch went on where it stopped: every other file once, the touched one told.
            ASSERT_EQ(h.messages.boxes.size(), 1U) << h.messages.dump();
            EXPECT_TRUE(h.messages.boxes[0].text.startsWith(QStringLiteral("Hashes mismatch!")));
            EXPECT_EQ(std::count(asked.begin(), asked.end(), "/Big/a.bin.bz2"), 1);
            EXPECT_EQ(std::count(asked.begin(), asked.end(), "batch"), 1);
            for (const ServedFile& f : next) {
                if (f.servedContent.empty()) {
                    EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
                }
            }
            EXPECT_FALSE(fs::exists(h.game / "Big/a.bin"));
            EXPECT_FALSE(fs::exists(h.game / "data.dat"));
        }
    }
}

// Stop pressed while the stopped fetch waits for the list: the job ends as stopped, and what the
// old plan did not reach is neither fetched nor vouched for.
TEST(Republish, AStopWhileTheListIsAskedAgainEndsTheJob) {
    for (const bool published : {true, false}) {
        SCOPED_TRACE(published ? "a new list" : "the same list");
        TempDir v1("quarnel-v1");
        TempDir v2("quarnel-v2");
        // Two large files: the second may be sent ahead while the first's digest fails; the
        // small ones after them are not reached.
        writeServerFolder(v1.path(), withBig("one ", 1.0, 3, 2));
        std::vector<ServedFile> next = withBig("one ", 1.0, 3, 2);
        next[next.size() - 2].servedContent = "touched";
        if (published) {
            next = withBig("two ", 2.0, 3, 2);
        }
        writeServerFolder(v2.path(), next);
        std::atomic<bool> stop{false};
        std::atomic<int> lists{0};
        FaultServer server([&](const HttpRequest& r) {
            if (r.path() == "/files.xml") {
                if (lists++ == 0) {
                    return Reply::ok(readFileBytes(v1.path() / "files.xml"));
                }
                stop = true;  // the player presses Stop meanwhile
                return Reply::ok(readFileBytes(v2.path() / "files.xml"));
            }
            return serveFolder(v2.path(), r);
        });
        EngineHarness h;
        h.context.stop = &stop;

        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::Interrupted) << h.messages.dump();
        EXPECT_EQ(lists.load(), 2);
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        EXPECT_FALSE(fs::exists(h.game / "Data/f0.dat"));
        EXPECT_FALSE(fs::exists(h.game / "data.dat"));
    }
}
