// The check step on its worker threads, with real files in a temporary game folder.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/EngineHarness.h"
#include "engine/disk/GameDirectory.h"
#include "engine/job/UpdateJob.h"
#include "engine/job/runCheck.h"
#include "engine/manifest/TextHelpers.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// Builds one plan entry. The hash is that of the content the server is meant to hold, so a local
// file with the same content counts as up to date. The size is not derived from the content: the
// tests pass different sizes so that the sum of bytes tells which entries were counted.
File entry(const std::string& path, const std::string& content, std::int64_t size, double stamp,
           bool critical = false, bool once = false) {
    File f;
    f.path = QString::fromStdString(path);
    f.hash = parseHash(md5Hex(content));
    f.size = size;
    // The timestamp is stored as the bits of the double, so even a NaN passes through unchanged.
    f.timestamp = std::bit_cast<std::uint64_t>(stamp);
    f.critical = critical;
    f.once = once;
    return f;
}

// What the check leaves behind: the paths still in the plan, in plan order, and the byte sum that
// runCheck returned.
struct Checked {
    QStringList paths;
    std::int64_t bytesToFetch = 0;
};

// With `listed`, the plan's folders are read first, as the job does, and existence is taken
// from that listing; otherwise every entry is looked up on disk.
Checked check(EngineHarness& h, PlanList plan, int mode, double stamp, bool listed = false) {
    // The settings point at the harness's display and texts. The harness outlives the job, which
    // ends with this function.
    DownloadSettings settings;
    settings.address = QStringLiteral("http://127.0.0.1:9/");
    settings.display = &h.display;
    settings.texts = &h.texts;
    UpdateJob job(settings, &h.stamp, &h.taskbarSlot, h.context);
    if (listed) {
        std::vector<std::string> folders;
        // Takes one folder for each entry, so a folder holding several entries is passed several
        // times.
        for (const File& f : plan) {
            folders.push_back(GameDirectory::splitPath(f.diskPath().toStdString()).first);
        }
        // This call also fills the job's folderListing, so it has to come before runCheck, which
        // is handed that listing.
        job.folder.removeLeftovers(folders, &job.folderListing, h.context.pool.get());
    }
    Checked c;
    // The lambda works on locals by reference, and both `c` and `plan` are read right after, so
    // this relies on onJobThread returning after the lambda has finished. runCheck shrinks `plan`
    // in place; being a by-value parameter, it leaves the caller's list whole.
    h.onJobThread(
        [&] { c.bytesToFetch = runCheck(job.stepInput(), job.folderListing, plan, mode, stamp); });
    for (const File& f : plan) {
        c.paths << f.path;
    }
    return c;
}

}  // namespace

// With mode 0 an existing file is judged by its content, except for a `once` entry: once.txt stays
// as it is although its content differs, while missing-once.txt is fetched because nothing is
// there.
TEST(Check, ModeZeroHashesEveryExistingFile) {
    EngineHarness h;
    writeGameFolder(h.game.path(), {{"same.txt", "same"},
                                    {"differs.txt", "local"},
                                    {"once.txt", "local"},
                                    {"critical.txt", "local"},
                                    {"dir/nested.txt", "nested"}});
    // Each size is double the one before, so a sum can come from one set of entries only. The last
    // entry is written with a backslash and must still find dir/nested.txt on disk.
    const PlanList plan = {entry("same.txt", "same", 10, 1.0),
                           entry("differs.txt", "server", 20, 1.0),
                           entry("missing.txt", "x", 40, 1.0),
                           entry("once.txt", "server", 80, 1.0, false, true),
                           entry("missing-once.txt", "x", 160, 1.0, false, true),
                           entry("critical.txt", "server", 320, 1.0, true),
                           entry("dir\\nested.txt", "nested", 640, 1.0)};
    const Checked c = check(h, plan, 0, 0.0);
    EXPECT_EQ(c.paths,
              (QStringList{"critical.txt", "differs.txt", "missing.txt", "missing-once.txt"}));
    // 320 + 20 + 40 + 160 = 540: the critical entry, the differing one and the two missing ones.
    EXPECT_EQ(c.bytesToFetch, 320 + 20 + 40 + 160);
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    // Status: "Checking files" under tag 1, total bar sized to the list, then an empty status.
    EXPECT_EQ(h.display.statuses, (QStringList{"Checking files", ""}));
    EXPECT_EQ(h.display.tags, (std::vector<int>{1}));
    // The maximum counts the seven entries that are checked, not the four that remain.
    EXPECT_EQ(h.display.totalMaxima, (std::vector<std::int64_t>{7}));
    EXPECT_EQ(h.display.totalPositions.front(), 0);
}

// Against the stamp 5.0, existing files stamped 4.0 and 5.0 are dropped although their content
// differs, so an equal stamp counts as old. The one stamped 6.0 is fetched although its content is
// already right. Critical entries go by content: the one stamped 1.0 is fetched, the one stamped
// 9.0 is dropped.
TEST(Check, ModeOneTrustsTimestampsButHashesCriticalFiles) {
    EngineHarness h;
    // Ordered comparisons with NaN are false, so such a timestamp cannot pass as old and its entry
    // stays in the plan.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    writeGameFolder(h.game.path(), {{"old-differs.txt", "local"},
                                    {"equal-stamp.txt", "local"},
                                    {"newer-same.txt", "same"},
                                    {"nan.txt", "same"},
                                    {"critical-old.txt", "local"},
                                    {"critical-same.txt", "same"}});
    const PlanList plan = {entry("old-differs.txt", "server", 1, 4.0),
                           entry("equal-stamp.txt", "server", 2, 5.0),
                           entry("newer-same.txt", "same", 4, 6.0),
                           entry("nan.txt", "same", 8, nan),
                           entry("critical-old.txt", "server", 16, 1.0, true),
                           entry("critical-same.txt", "same", 32, 9.0, true)};
    const Checked c = check(h, plan, 1, 5.0);
    // Critical entries first; the others in the order the move left them.
    EXPECT_EQ(c.paths, (QStringList{"critical-old.txt", "newer-same.txt", "nan.txt"}));
    // 16 + 8 + 4 = 28, again a sum that no other choice of these entries gives.
    EXPECT_EQ(c.bytesToFetch, 16 + 8 + 4);
}

TEST(Check, UnreadableFilesAndLinksOutsideAreFetched) {
    EngineHarness h;
    TempDir outside("quarnel-outside");
    writeFileBytes(outside / "secret.txt", "secret");
    fs::create_directories(h.game / "a-folder.txt");
    // The target's content matches the hash of its entry below. Had the link been followed and
    // read, link.txt would have been dropped from the plan, so its presence there shows that it
    // was not.
    fs::create_symlink(outside / "secret.txt", h.game / "link.txt");
    const PlanList plan = {entry("a-folder.txt", "x", 1, 1.0), entry("link.txt", "secret", 2, 1.0)};
    const Checked c = check(h, plan, 0, 0.0);
    EXPECT_EQ(c.paths, (QStringList{"a-folder.txt", "link.txt"}));
    // The folder where a file should be is reported in the system's words; the link leading
    // outside is not read at all.
    ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
    EXPECT_EQ(h.messages.boxes[0].text,
              QStringLiteral("a-folder.txt could not be read: Is a directory."));
    EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Quarnel"));
    EXPECT_EQ(h.messages.boxes[0].icon, MessageIcon::Error);
}

TEST(Check, ExistenceFromTheFolderListingAgreesWithTheDisk) {
    // Mode 1 with every timestamp old: an entry stays to be fetched exactly when nothing exists
    // at its path, whether that is read from the listing or looked up file by file.
    EngineHarness h;
    // Declared before any link is made to it and alive to the end of the test, so the links
    // leading outside point at something that really exists.
    TempDir outside("quarnel-outside");
    writeFileBytes(outside / "secret.txt", "secret");
    writeGameFolder(h.game.path(), {{"top.txt", "x"},
                                    {"d/in-folder.txt", "x"},
                                    {"d/e/deep.txt", "x"},
                                    {"real/target.txt", "x"}});
    fs::create_directories(h.game / "d" / "a-folder.txt");
    // A relative link target is resolved from the folder that holds the link, here d, hence the
    // leading "..".
    fs::create_symlink("../real/target.txt", h.game / "d" / "link-inside.txt");
    fs::create_symlink(outside / "secret.txt", h.game / "d" / "link-outside.txt");
    fs::create_symlink("nowhere.txt", h.game / "d" / "dangling.txt");
    fs::create_symlink("real", h.game / "linked-folder");
    fs::create_symlink(outside.path(), h.game / "outside-folder");
    // `fetched` is the expected outcome: true when the path must count as having no file of the
    // game.
    struct Case {
        const char* path;
        bool fetched;
    };
    const Case cases[] = {
        {"top.txt", false},
        {"missing.txt", true},
        {"d/in-folder.txt", false},
        {"d/missing.txt", true},
        {"d/e/deep.txt", false},
        {"d/a-folder.txt", true},  // a folder is no file to trust unread
        {"d/link-inside.txt", false},
        {"d/link-outside.txt", true},
        {"d/dangling.txt", true},
        {"no-folder/file.txt", true},
        {"d/x/y/file.txt", true},
        {"linked-folder/target.txt", false},
        {"linked-folder/none.txt", true},
        {"outside-folder/secret.txt", true},
    };
    PlanList plan;
    QStringList expected;
    for (const Case& c : cases) {
        plan.push_back(entry(c.path, "x", 1, 1.0));
        if (c.fetched) {
            expected << c.path;
        }
    }
    // Enough folders to be read on several threads.
    for (int i = 0; i < 24; ++i) {
        const std::string folder = "many" + std::to_string(i) + "/";
        fs::create_directories(h.game / folder);
        writeFileBytes(h.game / (folder + "here.txt"), "x");
        plan.push_back(entry(folder + "here.txt", "x", 1, 1.0));
        plan.push_back(entry(folder + "gone.txt", "x", 1, 1.0));
        expected << QString::fromStdString(folder + "gone.txt");
    }
    // Both passes start from the same full plan, since check works on a copy.
    for (const bool listed : {false, true}) {
        Checked c = check(h, plan, 1, 5.0, listed);
        // Order is not the subject here, so both sides are sorted before they are compared.
        c.paths.sort();
        QStringList want = expected;
        want.sort();
        EXPECT_EQ(c.paths, want) << (listed ? "from the listing" : "on disk");
    }
    // d/a-folder.txt is not opened in this mode, so unlike in the mode 0 test above it raises no
    // box.
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
}

// Entries 0, 3, ... 297 differ, which makes 100 of 300. The sizes are i + 1, so an entry lost or
// counted twice by the workers would change the sum, here 14950.
TEST(Check, ManyFilesOnAllWorkersAndAnEmptyList) {
    EngineHarness h;
    std::vector<GameFile> files;
    PlanList plan;
    for (int i = 0; i < 300; ++i) {
        const std::string path = "f/" + std::to_string(i);
        const std::string content = "content " + std::to_string(i);
        files.push_back({path, content});
        // Every third file differs from the server's.
        plan.push_back(entry(path, i % 3 == 0 ? "other" : content, i + 1, 1.0));
    }
    writeGameFolder(h.game.path(), files);
    const Checked c = check(h, plan, 0, 0.0);
    EXPECT_EQ(c.paths.size(), 100);
    std::int64_t expected = 0;
    for (int i = 0; i < 300; i += 3) {
        expected += i + 1;
    }
    EXPECT_EQ(c.bytesToFetch, expected);

    EngineHarness empty;
    // An empty plan must come back with nothing to fetch and zero bytes.
    const Checked none = check(empty, {}, 0, 0.0);
    EXPECT_TRUE(none.paths.isEmpty());
    EXPECT_EQ(none.bytesToFetch, 0);
}
