// The install record: what the server stops listing is removed, what the player made is kept,
// nothing outside the game folder is touched, and a file fetched once is not fetched again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "engine/EngineHarness.h"
#include "engine/record/InstallRecord.h"
#include "support/TestSupport.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// The record's name inside the game folder. Tests use it in both directions: to plant a
// handwritten record before a job runs, and to read back what a job left behind.
const char recordName[] = "quarnel-install.rec";

// Publishes `files` into a fresh server folder and runs one job of `h` against it.
JobOutcome update(EngineHarness& h, const std::vector<ServedFile>& files, bool fullCheck = false) {
    // Folder and server both end with this call, so a test that must inspect the requests or run
    // several jobs on one folder sets up its own. The folder is declared before the server because
    // the handler refers to it and must not outlive it.
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), files);
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    return h.run(server.baseUrl(), fullCheck);
}

// Adds the single GETs to the entries of each batch, so the count does not depend on how the
// engine divides files between the two. A file asked for twice counts twice.
std::size_t requestedFiles(const std::vector<HttpRequest>& requests) {
    const Traffic t = trafficOf(requests);
    // files.xml, and again after a digest mismatch, is no file of the game.
    std::size_t n = static_cast<std::size_t>(
        std::count_if(t.gets.begin(), t.gets.end(),
                      [](const std::string& target) { return target != "/files.xml"; }));
    for (const auto& batch : t.batches) {
        n += batch.size();
    }
    return n;
}

}  // namespace

// Both jobs run on one harness, so the second finds the folder and record that the first one left.
TEST(InstallRecord, RemovesWhatTheListDroppedAndNothingElse) {
    EngineHarness h;
    // Each entry sets up a case for the second list: cheats must vanish with its nested folder,
    // settings.ini is marked once, a\b.txt returns under another spelling, maps will also hold a
    // player's file, and quarnel-launcher must stay although it is dropped.
    const std::vector<ServedFile> v1 = {
        {.path = "game.dat", .content = "game 1"},
        {.path = "old.dll", .content = "obsolete"},
        {.path = "cheats\\enable.cfg", .content = "god mode"},
        {.path = "cheats\\deep\\more.cfg", .content = "more"},
        {.path = "settings.ini", .content = "defaults", .once = true},
        {.path = "a\\b.txt", .content = "respelled"},
        {.path = "maps/shared.map", .content = "map"},
        {.path = "quarnel-launcher", .content = "listed by mistake"},
    };
    ASSERT_EQ(update(h, v1), JobOutcome::Updated) << h.messages.dump();
    ASSERT_TRUE(fs::exists(h.game / recordName));
    // What the player makes is never the launcher's to remove.
    writeGameFolder(
        h.game.path(),
        {{"saves/slot1.sav", "progress"}, {"maps/custom.map", "mine"}, {"cheats.txt", "a note"}});

    // a/b.txt is the file v1 listed as a\b.txt. If the two spellings counted as different files,
    // the old one would look dropped and its removal would take the current file with it.
    const std::vector<ServedFile> v2 = {
        {.path = "game.dat", .content = "game 2", .stamp = 2.0},
        {.path = "a/b.txt", .content = "respelled"},
        {.path = "new.dat", .content = "added", .stamp = 2.0},
    };
    ASSERT_EQ(update(h, v2), JobOutcome::Updated) << h.messages.dump();
    // cheats is a folder, so its absence shows that emptied folders go too, while maps stays
    // because custom.map is still in it.
    for (const char* gone : {"old.dll", "cheats", "maps/shared.map"}) {
        EXPECT_FALSE(fs::exists(h.game / gone)) << gone;
    }
    // cheats.txt shares its first letters with the removed folder, which catches a removal by bare
    // name prefix. settings.ini and quarnel-launcher are no longer listed, yet both stay.
    for (const char* kept : {"saves/slot1.sav", "maps/custom.map", "cheats.txt", "settings.ini",
                             "a/b.txt", "new.dat", "quarnel-launcher"}) {
        EXPECT_TRUE(fs::exists(h.game / kept)) << kept;
    }
    EXPECT_EQ(readFileBytes(h.game / "game.dat"), "game 2");
    EXPECT_TRUE(h.display.lines.end() != std::find(h.display.lines.begin(), h.display.lines.end(),
                                                   StatusLine::removing("old.dll")));
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_EQ(h.display.lines.back(), StatusLine::of(textMayStart));  // the job's last word stays

    // The record now lists what v2 installed and nothing of v1's dropped files.
    const InstallRecord record =
        InstallRecord::read(QString::fromStdString((h.game / recordName).string()));
    // Keys use forward slashes, whatever separator the list used.
    EXPECT_TRUE(record.files.contains("a/b.txt"));
    EXPECT_TRUE(record.files.contains("new.dat"));
    EXPECT_FALSE(record.files.contains("old.dll"));
    EXPECT_FALSE(record.files.contains("saves/slot1.sav"));
}

// The outside folder is shared by all cases, while each case gets its own harness and plants its
// own record before the job.
TEST(InstallRecord, NothingOutsideTheGameFolderIsTouched) {
    TempDir outside("quarnel-outside");
    writeGameFolder(outside.path(), {{"victim.txt", "not yours"}});
    const std::string outsideName = outside.path().filename().string();
    // Everything in a record line before the path, ending in a tab so that a path can be appended.
    // 3FF0000000000000 is the bit pattern of the double 1.0.
    const std::string line = "-\t3FF0000000000000\t1\t1\t-\t";
    struct Case {
        const char* name;
        std::string record;
    };
    // The first two records also hold a well-formed line for mine.txt, which the server does not
    // list. Its survival shows that one bad line voids the whole record, not just itself. In the
    // third, the path looks harmless and only the symlink leads out.
    const std::vector<Case> cases = {
        {"a line reaching out damages the record", "quarnel-install-record 1 k\n" + line + "../" +
                                                       outsideName + "/victim.txt\n" + line +
                                                       "mine.txt\n"},
        {"a damaged line", "quarnel-install-record 1 k\n" + line + "mine.txt\nnot a line\n"},
        {"a link leading out", "quarnel-install-record 1 k\n" + line + "out/victim.txt\n"},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        writeGameFolder(h.game.path(), {{"mine.txt", "player's"}});
        fs::create_directory_symlink(outside.path(), h.game / "out");
        writeFileBytes(h.game / recordName, c.record);
        // A damaged record must not fail the job either: the outcome is still Updated.
        ASSERT_EQ(update(h, {{.path = "game.dat", .content = "game"}}), JobOutcome::Updated)
            << c.name;
        EXPECT_EQ(readFileBytes(outside / "victim.txt"), "not yours") << c.name;
        EXPECT_TRUE(fs::exists(h.game / "mine.txt")) << c.name;
    }
}

// The harness and served folder last for the whole test, but each job gets a new server, so
// requests() holds that job's traffic alone.
TEST(InstallRecord, AFileFetchedOnceIsNotFetchedAgainAfterAMismatch) {
    TempDir dir("quarnel-served");
    EngineHarness h;
    writeServerFolder(dir.path(), {{.path = "game.dat", .content = "v1"}});
    {
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
    }
    // Version 2: two new files, one of which the server holds damaged.
    const std::string big(200000, 'x');
    // bad.dat is listed as "right" but delivered as "wrong", so its digest can never match.
    writeServerFolder(
        dir.path(),
        {{.path = "game.dat", .content = "v1"},
         {.path = "good.dat", .content = big, .stamp = 2.0},
         {.path = "bad.dat", .content = "right", .stamp = 2.0, .servedContent = "wrong"}});
    // The first job asks for good.dat and bad.dat, which makes 2. Later jobs trust the recorded
    // good.dat and ask for bad.dat alone, which makes 1. game.dat is unchanged and never counts.
    for (const std::size_t expected : {2u, 1u, 1u}) {
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
        EXPECT_EQ(requestedFiles(server.requests()), expected);
    }
    EXPECT_EQ(readFileBytes(h.game / "good.dat"), big);
    // Content that fails its digest must not appear under the file's real name.
    EXPECT_FALSE(fs::exists(h.game / "bad.dat"));
    // A player's edit of the good file makes its recorded digest worthless: fetched again.
    writeFileBytes(h.game / "good.dat", "edited");
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
    // The edited good.dat and the still mismatching bad.dat make 2.
    EXPECT_EQ(requestedFiles(server.requests()), 2u);
    EXPECT_EQ(readFileBytes(h.game / "good.dat"), big);
}

// The record holds each fetched file's size and modification time as the folder has them, so
// that the next start trusts its digest: whether the entries were written one after the other or
// side by side, replaced an old file (whose mode they keep) or became a new program.
TEST(InstallRecord, AFetchedFileIsRecordedAsTheFolderHoldsIt) {
    const std::vector<ServedFile> files = {
        {.path = "a.dat", .content = "new a"},
        {.path = "sub\\b.dat", .content = std::string(70000, 'b')},
        {.path = "sub\\deeper\\run.sh", .content = "#!/bin/sh\nexit 0\n"},
        {.path = "kept-mode.dat", .content = "new mode"},
    };
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "sequential");
        EngineHarness h;
        h.context.parallelReceive = parallel;
        writeGameFolder(h.game.path(), {{"kept-mode.dat", "old"}});
        // Owner read and write only, so that a replacement created with wider default permissions
        // would show up in the mode check below.
        fs::permissions(h.game / "kept-mode.dat", fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(update(h, files), JobOutcome::Updated) << h.messages.dump();
        const InstallRecord record =
            InstallRecord::read(QString::fromStdString((h.game / recordName).string()));
        for (const char* path : {"a.dat", "sub/b.dat", "sub/deeper/run.sh", "kept-mode.dat"}) {
            struct stat st {};
            ASSERT_EQ(::stat((h.game / path).c_str(), &st), 0) << path;
            // Asserted, because at() below throws on a missing path.
            ASSERT_TRUE(record.files.contains(path)) << path;
            const RecordedFile& recorded = record.files.at(path);
            EXPECT_EQ(recorded.size, st.st_size) << path;
            // Whole nanoseconds: 1700000000 s and 123456789 ns give 1700000000123456789. The cast
            // comes before the multiplication so that it is done in 64 bits.
            EXPECT_EQ(recorded.mtimeNs, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                            st.st_mtim.tv_nsec)
                << path;
            EXPECT_TRUE(recorded.md5.has_value()) << path;
        }
        EXPECT_EQ(fs::status(h.game / "kept-mode.dat").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST(InstallRecord, ACompleteFolderWithoutAStampGetsOneFromItsFullCheck) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), {{.path = "a.dat", .content = "a", .stamp = 5.0},
                                   {.path = "b.dat", .content = "b", .stamp = 7.0}});
    EngineHarness h;
    writeGameFolder(h.game.path(), {{"a.dat", "a"}, {"b.dat", "b"}});  // unpacked by hand
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
    // Both files already match the list, so nothing but the list itself is fetched.
    EXPECT_EQ(requestedFiles(server.requests()), 0u);
    // The larger of the two listed stamps, 5.0 and 7.0.
    EXPECT_EQ(h.stamp, 7.0);
}

TEST(InstallRecord, ReadsWhatItWritesAndTreatsDamageAsEmpty) {
    TempDir dir;
    const QString file = QString::fromStdString((dir / "r").string());
    InstallRecord record;
    record.listKey = "12-00ff";
    RecordedFile f;
    f.critical = true;
    f.timestamp = 0x3FF0000000000000ULL;
    f.size = 12;
    f.mtimeNs = 1700000000123456789LL;
    f.md5 = Md5Digest{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Tab and newline separate fields and lines in the record, and percent starts an escape, so
    // this path survives only if writing escapes all three and reading undoes it.
    record.files["dir with space/100% \t odd\nname"] = f;
    // Leaves the digest unset, so the round trip also covers a file without one.
    record.files["plain"] = RecordedFile{.once = true};
    ASSERT_TRUE(record.write(file));
    const InstallRecord back = InstallRecord::read(file);
    EXPECT_EQ(back.listKey, "12-00ff");
    EXPECT_EQ(back.files, record.files);
    EXPECT_EQ(InstallRecord::readKey(file), "12-00ff");
    // No partial file may remain beside the record after a successful write.
    EXPECT_FALSE(fs::exists(dir / "r.part"));
    // One fault each: a wrong header, a timestamp shorter than sixteen digits, an unknown flag, an
    // absolute path, and a percent sign without two hex digits after it.
    for (const std::string& damaged :
         {std::string("other header\n"),
          std::string("quarnel-install-record 1 k\n-\t1\t1\t1\t-\tx\n"),
          std::string("quarnel-install-record 1 k\nz\t3FF0000000000000\t1\t1\t-\tx\n"),
          std::string("quarnel-install-record 1 k\n-\t3FF0000000000000\t1\t1\t-\t/abs\n"),
          std::string("quarnel-install-record 1 k\n-\t3FF0000000000000\t1\t1\t-\ta%zz\n")}) {
        // Overwrites the valid record from above, so an empty result comes from the damage and not
        // from a missing file.
        writeFileBytes(dir / "r", damaged);
        EXPECT_TRUE(InstallRecord::read(file).files.empty()) << damaged;
    }
}
