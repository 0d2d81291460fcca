// A bzip2 bomb as a game file: a stream of a few kilobytes that decodes to 200 MB of zeros. With
// the entry's length in the list the output stops at that length (a digest mismatch); without it,
// where the file system would run short of free space (the full disk's failure). Either way
// nothing of it is left on disk. The game folder is a small tmpfs, so an output that did not stop
// early would fill it and end in the full disk's failure instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/EngineHarness.h"
#include "support/Bzip2.h"
#include "support/MountedTmpfs.h"
#include "support/TestSupport.h"

// Rows are written with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// Compressed once: 200 MB of zeros take a while to compress.
const std::string& bomb() {
    static const std::string stream = bzip2Compress(std::string(200u << 20, '\0'));
    return stream;
}

std::vector<std::string> filesUnder(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().filename() != "quarnel-install.rec") {
            names.push_back(fs::relative(e.path(), dir).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Row {
    const char* name;
    bool single;    // the bomb comes by a GET of its own (its size attribute says over 9 MiB)
    bool noLength;  // the list gives no lengths
};

}  // namespace

TEST(JobBound, ABzip2BombStopsAtItsBoundAndLeavesNothing) {
    const std::vector<Row> rows = {
        {.name = "single GET, with its length", .single = true, .noLength = false},
        {.name = "batch entry, with its length", .single = false, .noLength = false},
        {.name = "single GET, no length", .single = true, .noLength = true},
        {.name = "batch entry, no length", .single = false, .noLength = true},
    };
    for (const Row& row : rows) {
        for (const bool parallel : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (parallel ? ", parallel" : ", sequential"));
            TempDir dir("quarnel-served");
            ServedFile payload{
                .path = "bomb.dat",
                .content = "a small file",
                .size = row.single ? 10 << 20 : static_cast<long long>(bomb().size()),
                .noLength = row.noLength};
            writeServerFolder(dir.path(),
                              {{.path = "a.txt", .content = "alpha", .noLength = row.noLength},
                               payload,
                               {.path = "c.txt", .content = "gamma", .noLength = row.noLength}});
            writeFileBytes(dir / "bomb.dat.bz2", bomb());
            ASSERT_LT(bomb().size(), 64u << 10);
            FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
            EngineHarness h;
            h.context.parallelReceive = parallel;
            MountedTmpfs tmpfs(h.game.path(), "size=" + std::to_string(48 << 20));
            if (tmpfs.error != 0) {
                GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(tmpfs.error)
                             << "); the bounds are not run";
            }

            const JobOutcome outcome = h.run(server.baseUrl());

            ASSERT_FALSE(h.messages.boxes.empty());
            if (!row.noLength) {
                // Like a digest mismatch: said, the file left out, the rest of the game fetched.
                EXPECT_EQ(outcome, JobOutcome::Updated) << h.messages.dump();
                ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
                EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("bomb.dat"));
                EXPECT_EQ(h.messages.boxes[0].text, QStringLiteral("Hashes mismatch!"));
                EXPECT_EQ(h.hashMismatches, 1);
                EXPECT_EQ(filesUnder(h.game.path()), (std::vector<std::string>{"a.txt", "c.txt"}));
                EXPECT_EQ(readFileBytes(h.game / "c.txt"), "gamma");
            } else {
                EXPECT_EQ(outcome, JobOutcome::FetchFailed) << h.messages.dump();
                EXPECT_EQ(h.messages.boxes[0].text,
                          QStringLiteral("The disk is full: bomb.dat could not be written. Free "
                                         "some space and try again."))
                    << h.messages.dump();
                for (const std::string& name : filesUnder(h.game.path())) {
                    EXPECT_TRUE(name == "a.txt" || name == "c.txt") << name;
                }
            }
        }
    }
}
