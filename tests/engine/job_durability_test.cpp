// Never a broken game folder: what a job trusts is on the disk before data.dat and the install
// record say so; a file a cut emptied, a stale file, or something else in a file's place is not
// taken as current; timestamps that are not finite or lie far ahead are not trusted; removals on
// a disk that ignores case spare what the new list wants. Real servers on loopback, real files,
// real file systems on loop devices where the machine allows them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "common/StoredStamp.h"
#include "engine/EngineHarness.h"
#include "support/LoopMount.h"
#include "support/TestSupport.h"

// Test folders are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// serveFolder with an ETag on files.xml and 304 to a request that names it, as a web server
// does: the start that follows reads its compact plan (the quick check) instead of the XML.
Reply serveWithValidators(const fs::path& dir, const HttpRequest& r) {
    if (r.method == "GET" && r.path() == "/files.xml") {
        const std::string list = readFileBytes(dir / "files.xml");
        const std::string etag = "\"" + md5Hex(list) + "\"";
        if (r.header("If-None-Match") == etag) {
            return Reply::http(304, "", {{"ETag", etag}});
        }
        return Reply::http(200, list, {{"ETag", etag}});
    }
    return serveFolder(dir, r);
}

void setMtime(const fs::path& p, const timespec& when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

timespec mtimeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mtim;
}

// Days since 1899-12-30 UTC, the unit of the list's timestamps.
double daysNow() {
    return 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
}

// Runs one more job in the same game folder, the stamp carried over; what the player is shown
// is that job's only.
JobOutcome runAgain(EngineHarness& h, const std::string& address) {
    h.messages.boxes.clear();
    h.display.statuses.clear();
    return h.run(address);
}

std::vector<std::string> downloaded(const RecordingDisplay& display) {
    std::vector<std::string> paths;
    for (const QString& line : display.statuses) {
        if (line.startsWith(QStringLiteral("Downloading ")) &&
            line != QStringLiteral("Downloading updates list")) {
            paths.push_back(line.mid(12).toStdString());
        }
    }
    return paths;
}

RunResult update(const fs::path& game, const std::string& address,
                 const std::vector<std::string>& before = {}) {
    std::vector<std::string> args = before;
    args.push_back(programPath("quarnel-update").string());
    args.push_back(address);
    RunOptions options;
    options.workDir = game;
    options.timeout = std::chrono::seconds(60);
    // The leak checker of a sanitizer build traces the process itself, which strace already does.
    options.extraEnv = {"ASAN_OPTIONS=detect_leaks=0"};
    return runProgram(args, options);
}

}  // namespace

// The order a power cut must find: every placed file's data synced (one syncfs of the file
// system) before the install record and data.dat are renamed into place, each of those written to
// a temporary file and synced first. On an ext4 image of its own, traced by strace.
TEST(Durability, PlacedDataIsOnTheDiskBeforeTheRecordAndTheStampSayso) {
    if (!fs::exists("/usr/bin/strace")) {
        GTEST_SKIP() << "strace is not installed (scripts/install-deps); the order is not traced";
    }
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(),
                      {{.path = "a.txt", .content = "new a", .stamp = 2.0},
                       {.path = "Data/b.bin", .content = noise(70000, 4), .stamp = 3.0}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    TempDir mountRoot("quarnel-ext4");
    LoopMount ext4(mountRoot / "game", "ext4");
    if (!ext4.refused.empty()) {
        GTEST_SKIP() << "an ext4 image cannot be mounted here (" << ext4.refused
                     << "); the order of the syncs is not traced";
    }
    const fs::path game = mountRoot / "game";
    const fs::path trace = mountRoot / "strace.log";
    const RunResult r = update(game, server.baseUrl(),
                               {"/usr/bin/strace", "-f", "-qq", "-o", trace.string(), "-e",
                                "trace=syncfs,fsync,fdatasync,sync,rename,renameat,renameat2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (r.err.find("ptrace") != std::string::npos) {
        GTEST_SKIP() << "ptrace is refused here: " << r.err;
    }
    EXPECT_EQ(readFileBytes(game / "Data/b.bin"), noise(70000, 4));

    std::vector<std::string> calls;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    const auto first = [&](const std::string& part) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].find(part) != std::string::npos) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    const auto last = [&](const std::string& part) {
        long at = -1;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].find(part) != std::string::npos) {
                at = static_cast<long>(i);
            }
        }
        return at;
    };
    std::string all;
    for (const std::string& c : calls) {
        all += c + "\n";
    }
    const long placedLast = std::max(last("\"a.txt\""), last("\"b.bin\""));
    const long synced = first("syncfs(");
    const long recordIn = first("\"quarnel-install.rec\"");
    const long stampIn = first("\"data.dat\"");
    ASSERT_GE(placedLast, 0) << all;
    ASSERT_GE(synced, 0) << "no syncfs:\n" << all;
    ASSERT_GE(recordIn, 0) << all;
    ASSERT_GE(stampIn, 0) << all;
    EXPECT_LT(placedLast, synced) << all;
    EXPECT_LT(synced, recordIn) << all;
    EXPECT_LT(recordIn, stampIn) << all;
    // Each of the two is synced as a temporary file just before its rename.
    EXPECT_NE(calls[static_cast<std::size_t>(recordIn - 1)].find("fsync("), std::string::npos)
        << all;
    EXPECT_NE(calls[static_cast<std::size_t>(stampIn - 1)].find("fsync("), std::string::npos)
        << all;
    EXPECT_NE(calls[static_cast<std::size_t>(stampIn)].find("data.dat.part"), std::string::npos)
        << all;
}

// What a cut (or anything else) can leave that looks current to a check that reads nothing: the
// file of the right name and time but emptied, something else in its place, or a file the list
// changed without a newer timestamp. Each is fetched again at the next ordinary start, in the
// whole check and in the quick check of an unchanged list (which leaves sizes to the whole check
// when a job ended before its sync: an emptied file stands for such a cut, whose mark it then
// finds); a folder in a file's place is never taken for the file, and the fetch that cannot
// replace it says so.
TEST(Durability, AFileThatCannotBeTrustedUnreadIsFetchedAgain) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& game, const fs::path& served)> damage;
        bool refused = false;  // the fetch cannot replace what is there
        bool cut = false;      // the damage of a cut before the sync, which leaves its mark
    };
    const std::string content = noise(5000, 7);
    const std::vector<Row> rows = {
        {"emptied, its time kept",
         [](const fs::path& game, const fs::path&) {
             const timespec was = mtimeOf(game / "Data/x.bin");
             fs::resize_file(game / "Data/x.bin", 0);
             setMtime(game / "Data/x.bin", was);
         },
         false, true},
        {"cut short",
         [](const fs::path& game, const fs::path&) { fs::resize_file(game / "Data/x.bin", 100); },
         false, true},
        {"a FIFO in its place",
         [](const fs::path& game, const fs::path&) {
             fs::remove(game / "Data/x.bin");
             ASSERT_EQ(::mkfifo((game / "Data/x.bin").c_str(), 0644), 0);
         }},
        {"a folder in its place",
         [](const fs::path& game, const fs::path&) {
             fs::remove(game / "Data/x.bin");
             fs::create_directories(game / "Data/x.bin");
         },
         true},
        {"changed on the server without a newer time (the record knows the old digest)",
         [&content](const fs::path&, const fs::path& served) {
             std::string changed = content;
             changed[10] ^= 1;
             writeServerFolder(served, {{.path = "Data/x.bin", .content = changed},
                                        {.path = "y.txt", .content = "y"}});
         }},
    };
    for (const Row& row : rows) {
        for (const bool unchangedList : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (unchangedList ? ", list answered 304" : ""));
            TempDir served("quarnel-served");
            writeServerFolder(served.path(), {{.path = "Data/x.bin", .content = content},
                                              {.path = "y.txt", .content = "y"}});
            FaultServer server([&](const HttpRequest& r) {
                return unchangedList ? serveWithValidators(served.path(), r)
                                     : serveFolder(served.path(), r);
            });
            EngineHarness h;
            ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
            ASSERT_EQ(h.stamp, 1.0);
            row.damage(h.game.path(), served.path());
            if (row.cut) {
                writeFileBytes(h.game / "quarnel-unsynced", "placing files\n");
            }
            if (unchangedList && std::string(row.name).starts_with("changed")) {
                continue;  // a changed list is not answered 304
            }

            const JobOutcome outcome = runAgain(h, server.baseUrl());
            EXPECT_EQ(downloaded(h.display), (std::vector<std::string>{"Data/x.bin"}));
            if (row.refused) {
                EXPECT_EQ(outcome, JobOutcome::FetchFailed);
                ASSERT_FALSE(h.messages.boxes.empty());
                EXPECT_EQ(h.messages.boxes[0].text,
                          QStringLiteral("Data/x.bin could not be written: Is a directory."));
                EXPECT_TRUE(fs::is_directory(h.game / "Data/x.bin"));
                // What it placed before the failure is synced: no mark is left.
                EXPECT_FALSE(fs::exists(h.game / "quarnel-unsynced"));
                continue;
            }
            ASSERT_EQ(outcome, JobOutcome::Updated) << h.messages.dump();
            EXPECT_FALSE(fs::exists(h.game / "quarnel-unsynced"));
            EXPECT_EQ(bzip2Compress(readFileBytes(h.game / "Data/x.bin")),
                      readFileBytes(served / "Data/x.bin.bz2"));
        }
    }
}

TEST(Durability, TimestampsThatAreNotFiniteOrLieAheadAreNotTrusted) {
    // Not finite: refused as a damaged list, naming the entry; nothing changes.
    for (const double bad : {INFINITY, -INFINITY, NAN}) {
        TempDir served("quarnel-served");
        writeServerFolder(served.path(), {{.path = "ok.txt", .content = "ok"},
                                          {.path = "bad.txt", .content = "bad", .stamp = bad}});
        FaultServer server([&](const HttpRequest& r) { return serveFolder(served.path(), r); });
        EngineHarness h;
        h.stamp = 1.0;
        writeStoredStamp(h.context.gameFolder, h.gameExe, 1.0);
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::ManifestRejected);
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Error in XML file!"));
        EXPECT_TRUE(h.messages.boxes[0].text.contains(QStringLiteral("\"bad.txt\"")))
            << h.messages.dump();
        EXPECT_FALSE(fs::exists(h.game / "ok.txt"));
        EXPECT_EQ(readStoredStamp(h.context.gameFolder, h.gameExe), 1.0);
    }

    // A file dated 2099 raises the stamp no further than a day ahead of the clock, so a later
    // change dated today is still fetched.
    TempDir served("quarnel-served");
    const double year2099 = 72686.0;
    writeServerFolder(served.path(), {{.path = "far.txt", .content = "far", .stamp = year2099},
                                      {.path = "now.txt", .content = "v1", .stamp = daysNow()}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(served.path(), r); });
    EngineHarness h;
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    const double stored = readStoredStamp(h.context.gameFolder, h.gameExe);
    EXPECT_LE(stored, daysNow() + 1.0 + 1e-6);
    EXPECT_GT(stored, daysNow());
    writeServerFolder(served.path(),
                      {{.path = "far.txt", .content = "far", .stamp = year2099},
                       {.path = "now.txt", .content = "v2", .stamp = daysNow() + 1.5}});
    ASSERT_EQ(runAgain(h, server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    EXPECT_EQ(readFileBytes(h.game / "now.txt"), "v2");
    EXPECT_EQ(downloaded(h.display), (std::vector<std::string>{"now.txt"}));

    // A stamp an older launcher stored from such a list is not trusted: every file is hashed
    // (the damaged one is repaired) and the stamp is put right.
    writeFileBytes(h.game / "far.txt", "damaged");
    writeStoredStamp(h.context.gameFolder, h.gameExe, INFINITY);
    h.stamp = INFINITY;
    ASSERT_EQ(runAgain(h, server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    EXPECT_EQ(readFileBytes(h.game / "far.txt"), "far");
    EXPECT_TRUE(std::isfinite(readStoredStamp(h.context.gameFolder, h.gameExe)));
}

// v2 renames Textures/ to textures/. On exFAT (which ignores case) both names are one folder:
// the removal of the old names must not delete the files just fetched under the new ones. On an
// ordinary folder the old files go.
TEST(Durability, ACaseOnlyRenameKeepsTheFilesOnADiskThatIgnoresCase) {
    for (const bool exfat : {false, true}) {
        SCOPED_TRACE(exfat ? "exFAT" : "case-sensitive folder");
        TempDir served("quarnel-served");
        const auto version = [&](const std::string& folder, const std::string& tag, double stamp) {
            std::vector<ServedFile> files{{.path = "game.sh", .content = "#!/bin/sh\n"}};
            for (int i = 1; i <= 3; ++i) {
                const std::string n = std::to_string(i);
                files.push_back(
                    {.path = folder + "/t" + n + ".png", .content = tag + n, .stamp = stamp});
            }
            writeServerFolder(served.path(), files);
        };
        version("Textures", "v1-", 1.0);
        FaultServer server([&](const HttpRequest& r) { return serveFolder(served.path(), r); });
        EngineHarness h;
        std::optional<LoopMount> disk;
        if (exfat) {
            disk.emplace(h.game.path(), "exfat", 8);
            if (!disk->refused.empty()) {
                GTEST_SKIP() << "an exFAT image cannot be mounted here (" << disk->refused
                             << "); the case-insensitive removal is not tried";
            }
        }
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        version("textures", "v2-", 2.0);
        ASSERT_EQ(runAgain(h, server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        for (int i = 1; i <= 3; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(readFileBytes(h.game / ("textures/t" + n + ".png")), "v2-" + n);
        }
        if (!exfat) {
            EXPECT_FALSE(fs::exists(h.game / "Textures"));
        }
        // The next start finds everything in place.
        ASSERT_EQ(runAgain(h, server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        EXPECT_TRUE(downloaded(h.display).empty());
        EXPECT_EQ(readFileBytes(h.game / "textures/t1.png"), "v2-1");
    }
}

// A player account that owns the game folder plants links where the launcher writes its state;
// quarnel-update run by root (a dedicated server's service) replaces them and writes nothing
// through them. The second account is "nobody".
TEST(Durability, LinksAPlayerPlantsDoNotRedirectARootUpdate) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to act as a second account; links are not tried";
    }
    TempDir served("quarnel-served");
    writeServerFolder(served.path(), {{.path = "a.txt", .content = "a", .stamp = 2.0}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(served.path(), r); });
    TempDir victim("quarnel-victim");
    writeFileBytes(victim / "some.conf", "root's settings\n");
    TempDir game("quarnel-game");
    ASSERT_EQ(::chown(game.path().c_str(), 65534, 65534), 0);
    const std::vector<std::pair<std::string, fs::path>> planted = {
        {"quarnel-install.rec.part", victim / "some.conf"},
        {"quarnel-install.rec", victim / "some.conf"},
        {"data.dat", victim / "made.conf"},
        {"data.dat.part", victim / "also-made.conf"},
    };
    for (const auto& [name, target] : planted) {
        const RunResult ln =
            runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        "/bin/ln", "-s", target.string(), (game / name).string()});
        ASSERT_EQ(ln.exitCode, 0) << ln.err;
    }
    const RunResult r = update(game.path(), server.baseUrl());
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(readFileBytes(victim / "some.conf"), "root's settings\n");
    EXPECT_FALSE(fs::exists(victim / "made.conf"));
    EXPECT_FALSE(fs::exists(victim / "also-made.conf"));
    for (const char* name : {"data.dat", "quarnel-install.rec"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game / name))) << name;
    }
    EXPECT_EQ(fs::file_size(game / "data.dat"), 8u);
    EXPECT_EQ(readFileBytes(game / "a.txt"), "a");

    // The folder of data.dat (the game executable's, "bin\\game") made a link out of the folder:
    // the state files are not written there.
    TempDir second("quarnel-game");
    ASSERT_EQ(::chown(second.path().c_str(), 65534, 65534), 0);
    const RunResult ln =
        runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    "/bin/ln", "-s", victim.path().string(), (second / "bin").string()});
    ASSERT_EQ(ln.exitCode, 0) << ln.err;
    RunOptions options;
    options.workDir = second.path();
    options.timeout = std::chrono::seconds(60);
    const RunResult linked = runProgram(
        {programPath("quarnel-update").string(), "--game-exe", "bin\\game", server.baseUrl()},
        options);
    EXPECT_NE(linked.exitCode, 0) << linked.out;
    for (const char* name :
         {"data.dat", "data.dat.part", "quarnel-install.rec", "quarnel-install.rec.part"}) {
        EXPECT_FALSE(fs::exists(victim / name)) << name;
    }
}

// A FIFO where data.dat belongs is refused at once, never opened blocking; one in place of a
// game file is replaced by the fetch.
TEST(Durability, AFifoInPlaceOfTheStateFileIsRefusedAtOnce) {
    TempDir served("quarnel-served");
    writeServerFolder(served.path(), {{.path = "a.txt", .content = "a"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(served.path(), r); });
    TempDir game("quarnel-game");
    ASSERT_EQ(::mkfifo((game / "data.dat").c_str(), 0644), 0);
    RunResult r = update(game.path(), server.baseUrl());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("data.dat"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(game / "data.dat"));

    fs::remove(game / "data.dat");
    ASSERT_EQ(::mkfifo((game / "a.txt").c_str(), 0644), 0);
    r = update(game.path(), server.baseUrl());
    EXPECT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFileBytes(game / "a.txt"), "a");
}

// A list naming a path of megabytes: the warning and every line quarnel-update prints carry the
// path cut to a few hundred characters, its start and its end.
TEST(Durability, AHugePathIsCutInEveryMessage) {
    TempDir served("quarnel-served");
    const std::string huge = std::string(8 << 20, 'p') + "/end.txt";
    writeServerFolder(served.path(), {{.path = "a.txt", .content = "a"},
                                      {.path = huge, .content = "h", .served = false}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(served.path(), r); });
    TempDir game("quarnel-game");
    const RunResult r = update(game.path(), server.baseUrl());
    EXPECT_FALSE(r.timedOut);
    EXPECT_LT(r.err.size() + r.out.size(), 8000u) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("Too long: \"pppp"), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("end.txt\""), std::string::npos) << r.err.substr(0, 2000);
}
