// A file that fails its digest is asked once more with Cache-Control: no-cache, after the list
// was asked again, when its answer came through a cache (it carried Age, Via, X-Cache, ...):
// a fresh copy that matches is placed without a box; one that fails again is the usual
// mismatch; an answer without a cache's fields is never asked again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "engine/EngineHarness.h"
#include "support/TestSupport.h"

// Game files are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

struct Row {
    const char* name;
    const char* cacheField;  // the field the stale answer carries, or nullptr for none
    bool freshPastCache;     // the no-cache request gets the right file
    std::size_t gets;        // of big.pak.bz2
    std::size_t boxes;
};

}  // namespace

TEST(PastCache, AMismatchThroughACacheIsAskedOnceMoreWithNoCache) {
    const std::vector<Row> rows = {
        {"stale in Varnish, fresh past it", "Age", true, 2, 0},
        {"a CDN's field, fresh past it", "CF-Cache-Status", true, 2, 0},
        {"stale past the cache too", "Via", false, 2, 1},
        {"no cache on the way", nullptr, true, 1, 1},
    };
    const std::string content = "big " + xorshiftNoise(200000, 11);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir("quarnel-past-cache");
        // Listed as 10 MiB: fetched by a GET of its own.
        writeServerFolder(dir.path(), {{.path = "big.pak", .content = content, .size = 10 << 20},
                                       {.path = "a.txt", .content = "alpha"}});
        const std::string right = readFileBytes(dir / "big.pak.bz2");
        const std::string stale = bzip2Compress("big, as published before");
        std::vector<std::string> noCache;  // the Cache-Control of each GET of big.pak.bz2
        FaultServer server([&](const HttpRequest& r) {
            if (r.path() != "/big.pak.bz2") {
                return serveFolder(dir.path(), r);
            }
            noCache.push_back(r.header("Cache-Control"));
            const bool fresh = r.header("Cache-Control") == "no-cache" && row.freshPastCache;
            Reply::Headers headers;
            if (row.cacheField) {
                headers.emplace_back(row.cacheField, "1");
            }
            return Reply::http(200, fresh ? right : stale, headers);
        });
        EngineHarness h;
        const JobOutcome outcome = h.run(server.baseUrl());
        EXPECT_EQ(outcome, JobOutcome::Updated) << h.failureDetail.toStdString();
        ASSERT_EQ(noCache.size(), row.gets);
        EXPECT_EQ(noCache.front(), "");
        if (row.gets == 2) {
            EXPECT_EQ(noCache.back(), "no-cache");
        }
        ASSERT_EQ(h.messages.boxes.size(), row.boxes) << h.messages.dump();
        if (row.boxes == 0) {
            EXPECT_EQ(readFileBytes(h.game / "big.pak"), content);
            EXPECT_EQ(h.hashMismatches, 0);
        } else {
            EXPECT_EQ(h.messages.boxes[0].text, QStringLiteral("Hashes mismatch!"))
                << h.messages.dump();
            EXPECT_FALSE(fs::exists(h.game / "big.pak"));
        }
    }
}
