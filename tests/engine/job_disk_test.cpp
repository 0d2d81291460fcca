// Update jobs and the game folder's file system: on a small file system of their own (a real
// tmpfs mounted over the game folder) a plan that needs more room than there is fails before
// anything is fetched, and a write that still runs out of room says so, naming the file, and
// leaves no temporary file; a folder held by another job is waited for, or refused at once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/EngineHarness.h"
#include "engine/disk/FolderLock.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/checkDiskSpace.h"
#include "engine/failure/Failure.h"
#include "support/MountedTmpfs.h"
#include "support/TestSupport.h"

// Test folders are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

constexpr long long tmpfsBytes = 1 << 20;

std::vector<std::string> filesUnder(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) {
            names.push_back(fs::relative(e.path(), dir).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

enum class Ends { ShortBeforeFetch, DiskFullWhileWriting, Updated };

struct Row {
    const char* name;
    std::size_t oldLength;  // 0: no old file
    std::size_t newLength;
    bool noLength = false;  // a list written without lengths
    Ends ends;
};

}  // namespace

TEST(JobDisk, RoomIsCheckedBeforeTheFetchAndAFullDiskIsNamed) {
    const std::vector<Row> rows = {
        {.name = "the new file is larger than the file system",
         .oldLength = 0,
         .newLength = 3 << 20,
         .ends = Ends::ShortBeforeFetch},
        {.name = "the new file must sit beside the old one until it replaces it",
         .oldLength = 600000,
         .newLength = 600000,
         .ends = Ends::ShortBeforeFetch},
        {.name = "a smaller new file fits beside the old one",
         .oldLength = 600000,
         .newLength = 300000,
         .ends = Ends::Updated},
        {.name = "a list without lengths: the write runs out of room",
         .oldLength = 0,
         .newLength = 3 << 20,
         .noLength = true,
         .ends = Ends::DiskFullWhileWriting},
    };
    for (const Row& row : rows) {
        for (const bool parallel : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (parallel ? ", parallel" : ", sequential"));
            TempDir dir("quarnel-served");
            const std::string content(row.newLength, 'n');
            writeServerFolder(dir.path(),
                              {{.path = "big.dat", .content = content, .noLength = row.noLength}});
            FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
            EngineHarness h;
            h.context.parallelReceive = parallel;
            MountedTmpfs tmpfs(h.game.path(), "size=" + std::to_string(tmpfsBytes));
            if (tmpfs.error != 0) {
                GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(tmpfs.error)
                             << "); the disk-space checks are not run";
            }
            const std::string old(row.oldLength, 'o');
            if (row.oldLength > 0) {
                writeFileBytes(h.game / "big.dat", old);
            }

            const JobOutcome outcome = h.run(server.baseUrl());

            if (row.ends == Ends::Updated) {
                EXPECT_EQ(outcome, JobOutcome::Updated) << h.messages.dump();
                EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
                EXPECT_EQ(readFileBytes(h.game / "big.dat"), content);
                continue;
            }
            EXPECT_EQ(outcome, JobOutcome::FetchFailed);
            EXPECT_EQ(h.process.exits, (std::vector<int>{0}));
            ASSERT_FALSE(h.messages.boxes.empty());
            const Box& first = h.messages.boxes.front();
            EXPECT_EQ(first.caption, QStringLiteral("Unable to download..."));
            if (row.ends == Ends::ShortBeforeFetch) {
                // Said once, in words, before anything but the list was asked for.
                EXPECT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
                EXPECT_TRUE(first.text.startsWith(
                    QStringLiteral("There is not enough free disk space to update the game: ")))
                    << first.text.toStdString();
                EXPECT_TRUE(first.text.contains(QStringLiteral(" needed, "))) << h.messages.dump();
                EXPECT_TRUE(first.text.contains(
                    QStringLiteral(" free in %1.").arg(QString::fromStdString(h.game.path()))))
                    << h.messages.dump();
                EXPECT_EQ(trafficOf(server.requests()).gets,
                          (std::vector<std::string>{"/files.xml"}));
                EXPECT_TRUE(trafficOf(server.requests()).batches.empty());
                EXPECT_TRUE(h.failureDetail.contains(QStringLiteral("needed")))
                    << h.failureDetail.toStdString();
            } else {
                EXPECT_EQ(first.text, QStringLiteral("The disk is full: big.dat could not be "
                                                     "written. Free some space and try again."))
                    << h.messages.dump();
                // The failure that ends the step names the file, and its line says why: not
                // libcurl's words, which blame the disk for the write the engine stopped.
                ASSERT_EQ(h.messages.boxes.size(), 2u) << h.messages.dump();
                EXPECT_EQ(h.messages.boxes[1].text, QStringLiteral("big.dat"));
                EXPECT_TRUE(h.failureDetail.endsWith(
                    QStringLiteral("download.php: big.dat could not be written: ") +
                    systemErrorText(ENOSPC) + QLatin1Char('.')))
                    << h.failureDetail.toStdString();
            }
            // The old file as it was, and nothing half-written left behind.
            if (row.oldLength > 0) {
                EXPECT_EQ(readFileBytes(h.game / "big.dat"), old);
                EXPECT_EQ(filesUnder(h.game.path()), (std::vector<std::string>{"big.dat"}));
            } else {
                EXPECT_TRUE(filesUnder(h.game.path()).empty());
            }
        }
    }
}

TEST(JobDisk, AJobWaitsForTheFolderHeldByAnotherOrEndsAtOnce) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), {{.path = "a.txt", .content = "new"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    const QString waiting =
        QStringLiteral("Another update of this game is running. This one goes on when it ends.");
    // Waiting (the launcher): said on the status line, and the job goes on once the other ends.
    {
        EngineHarness h;
        auto other = std::make_unique<FolderLock>();
        ASSERT_EQ(other->tryLock(GameDirectory(h.context.gameFolder)), FolderLock::Result::Held);
        std::thread release([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.reset();
        });
        const JobOutcome outcome = h.run(server.baseUrl());
        release.join();
        EXPECT_EQ(outcome, JobOutcome::Updated) << h.messages.dump();
        ASSERT_FALSE(h.display.statuses.isEmpty());
        EXPECT_EQ(h.display.statuses.front(), waiting);
        EXPECT_EQ(h.display.status, QStringLiteral("You may start the game"));
        EXPECT_EQ(readFileBytes(h.game / "a.txt"), "new");
        EXPECT_FALSE(fs::exists(h.game / FolderLock::fileName));
    }
    // Not waiting: one box, nothing requested, the window usable.
    {
        EngineHarness h;
        h.context.waitForFolder = false;
        server.clearRequests();
        FolderLock other;
        ASSERT_EQ(other.tryLock(GameDirectory(h.context.gameFolder)), FolderLock::Result::Held);
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::FolderBusy);
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_EQ(h.messages.boxes[0].text,
                  QStringLiteral("Another update of this game is running in %1. Nothing was done.")
                      .arg(h.context.gameFolder));
        EXPECT_EQ(h.display.buttons.back(), true);
        EXPECT_TRUE(h.process.exits.empty());
        EXPECT_EQ(server.requestCount(), 0u);
        EXPECT_FALSE(fs::exists(h.game / "a.txt"));
    }
}

// The room a plan needs counts each old file where it lies: in a folder that exists, through a
// link that stays inside, and not at all where the folder is missing, is a file, or where a
// folder or a link leading out stands in place of the file.
TEST(JobDisk, TheRoomNeededCountsEachOldFileWhereItLies) {
    TempDir outside("quarnel-outside");
    writeFileBytes(outside / "far.dat", std::string(5000, 'f'));
    TempDir game("quarnel-game");
    writeGameFolder(game.path(), {{"near/old.dat", std::string(3000, 'o')},
                                  {"near/other.dat", std::string(100, 'o')},
                                  {"flat", "a file where a folder is expected"}});
    fs::create_directory(game / "near" / "dir.dat");
    fs::create_symlink("old.dat", game / "near" / "inside.dat");
    fs::create_symlink(outside / "far.dat", game / "near" / "outside.dat");
    fs::create_directory_symlink("near", game / "linked");
    GameDirectory folder(QString::fromStdString(game.path().string()));
    struct Row {
        const char* path;
        std::int64_t length;
        std::int64_t needed;  // growth of this entry alone plus what sits beside its old file
    };
    const std::vector<Row> rows = {
        {"near\\old.dat", 4000, 1000 + 3000},     // a larger new file
        {"near\\old.dat", 2000, 0 + 2000},        // a smaller one
        {"near\\inside.dat", 4000, 1000 + 3000},  // through a link that stays inside
        {"linked\\old.dat", 4000, 1000 + 3000},   // through a folder link
        {"missing\\deep\\new.dat", 4000, 4000},   // no such folder
        {"flat\\new.dat", 4000, 4000},            // a file where the folder would be
        {"near\\dir.dat", 4000, 4000},            // a folder is no old file
        {"near\\outside.dat", 4000, 4000},        // nor is a link leading out
        {"near\\absent.dat", 4000, 4000},         // nothing there
    };
    for (const Row& row : rows) {
        File entry;
        entry.path = QString::fromUtf8(row.path);
        entry.length = row.length;
        EXPECT_EQ(spaceNeeded(folder, PlanList{entry}), row.needed) << row.path;
    }
    // Several entries folder by folder, and a missing folder between two that exist.
    PlanList plan;
    for (const char* path : {"near\\old.dat", "missing\\a.dat", "near\\other.dat"}) {
        File entry;
        entry.path = QString::fromUtf8(path);
        entry.length = 3000;
        plan.push_back(entry);
    }
    EXPECT_EQ(spaceNeeded(folder, plan), 0 + 3000 + 2900 + 3000);  // growth, then beside old
}
