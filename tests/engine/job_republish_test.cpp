// The operator publishes while players update: a client holding the old list receives the new
// .bz2 files. On the first digest mismatch the job asks whether the list changed; with the new
// list it goes on without a box for what the new list explains. What is left is told in one box
// (the file's own "Hashes mismatch!" when there is one), never one per file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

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
