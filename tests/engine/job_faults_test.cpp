// Update jobs against broken servers: "Missing" answers, truncated and garbled answers, stalls,
// hostile manifests, and what the job shows and leaves behind in each case.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/EngineHarness.h"
#include "engine/disk/GameDirectory.h"
#include "engine/job/TDownloaderThread.h"
#include "support/TestSupport.h"

// Test folders are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Ends the message only where the server reported a file as missing. A batch answered with other
// text is expected to show that text alone.
const QString caseHint = QStringLiteral("Path is case-sensitive - try to correct it.");

// The bytes that serveFolder would answer, for building faulty answers from them.
std::string answerBody(const fs::path& dir, const HttpRequest& r) {
    return serveFolder(dir, r).body();
}

// The answer carries no Content-Length, so closing the connection is the only end mark. At the
// HTTP level a body cut in half looks complete, and the job has to notice the loss from the
// content itself.
Reply closeWithoutLength(const std::string& body) {
    return Reply::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
}

// The state the window is left in when a job ends without closing the launcher: buttons usable
// again, labels hidden, both bars at 1 of 1. At least one button change must have been recorded,
// because back() on an empty list is undefined.
void expectEndOfJob(const RecordingDisplay& d) {
    EXPECT_EQ(d.buttons.back(), true);
    EXPECT_FALSE(d.labelsVisible);
    EXPECT_EQ(d.totalPos, 1);
    EXPECT_EQ(d.totalMaximum, 1);
    EXPECT_EQ(d.filePosition, 1);
    EXPECT_EQ(d.fileMax, 1);
}

// The seed is fixed, so each call with the same n gives the same bytes and a test can call it
// again to check a downloaded file. Bytes this irregular hardly compress, which keeps the bzip2
// stream about as long as n.
std::string pseudoRandom(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (char& c : s) {
        // Unsigned arithmetic wraps at 2^32, which is well defined. The first step gives x =
        // 3554416254.
        x = x * 1103515245u + 12345u;
        // The shift leaves nine bits and the cast keeps the lower eight of them, since the low
        // bits of such a generator repeat after short periods. For the first x the shift gives
        // 423, which is stored as 167 (0xA7).
        c = static_cast<char>(x >> 23);
    }
    return s;
}

// The middle file's stream is by far the longest, so half of any answer ends inside it.
std::vector<ServedFile> threeFiles() {
    return {{.path = "a.txt", .content = "first"},
            {.path = "b.txt", .content = pseudoRandom(20000)},
            {.path = "c.txt", .content = "third"}};
}

}  // namespace

TEST(JobFaults, MissingFileIsAskedForOnceMoreThenReported) {
    TempDir dir("quarnel-served");
    // Data/B.txt is in the list but the server has nothing to send for it, so the job learns of
    // the gap only from the batch answer.
    writeServerFolder(dir.path(), {{.path = "a.txt", .content = "first"},
                                   {.path = "Data/B.txt", .content = "second", .served = false},
                                   {.path = "c.txt", .content = "third"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EngineHarness h;
    EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::FetchFailed);
    const Traffic t = trafficOf(server.requests());
    ASSERT_EQ(t.batches.size(), 2u);
    // The expected order is neither the list's own (a, Data/B, c) nor plain byte order, which
    // would put the capital D first. The missing file comes last, so both others have arrived by
    // then and the second batch names it alone.
    EXPECT_EQ(t.batches[0], (std::vector<std::string>{"a.txt.bz2", "c.txt.bz2", "Data/B.txt.bz2"}));
    EXPECT_EQ(t.batches[1], (std::vector<std::string>{"Data/B.txt.bz2"}));
    ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
    EXPECT_EQ(h.messages.boxes[0].text, QStringLiteral("Data/B.txt\n") + caseHint);
    EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Unable to download..."));
    EXPECT_EQ(h.messages.boxes[0].icon, MessageIcon::Error);
    // A failed fetch asks the process to end with code 0. A refused address ends it with 1, and a
    // list that cannot be fetched does not end it at all.
    EXPECT_EQ(h.process.exits, (std::vector<int>{0}));
    EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
    EXPECT_EQ(h.display.statusTag, 3);
    // The files before it were written; nothing half-written is left.
    EXPECT_EQ(readFileBytes(h.game / "a.txt"), "first");
    EXPECT_FALSE(fs::exists(h.game / "Data/B.txt"));
    // No stamp may be stored after a failed job, or a later start could take the file that never
    // arrived for current.
    EXPECT_FALSE(fs::exists(h.game / "data.dat"));
}

TEST(JobFaults, MissingFileThatAppearsIsFetchedByTheRetry) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), threeFiles());
    // The stream is kept in memory before the file is deleted, so that the server can put back
    // exactly the bytes the list was written for.
    const std::string bStream = readFileBytes(dir / "b.txt.bz2");
    fs::remove(dir / "b.txt.bz2");
    FaultServer server([&](const HttpRequest& r) {
        // The reply is built before the file is put back. The other way round, the first batch
        // would already contain b.txt and no retry would happen.
        Reply reply = serveFolder(dir.path(), r);
        if (r.method == "POST") {
            writeFileBytes(dir / "b.txt.bz2", bStream);  // there for the next request
        }
        return reply;
    });
    EngineHarness h;
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    const Traffic t = trafficOf(server.requests());
    ASSERT_EQ(t.batches.size(), 2u);
    // c.txt is asked for again although the server had it all along: the retry starts at the file
    // that was missing and takes everything after it.
    EXPECT_EQ(t.batches[1], (std::vector<std::string>{"b.txt.bz2", "c.txt.bz2"}));
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_EQ(readFileBytes(h.game / "b.txt"), pseudoRandom(20000));
    EXPECT_EQ(readFileBytes(h.game / "c.txt"), "third");
}

TEST(JobFaults, BatchAnswerThatEndsEarlyIsNoticed) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), threeFiles());
    for (const bool keepsFailing : {false, true}) {
        // Counted anew for each round, because it is declared inside the loop and captured by
        // reference.
        int posts = 0;
        FaultServer server([&](const HttpRequest& r) {
            // Only a POST reaches the counter, as the first condition short-circuits for the
            // list's GET. The first POST sees 0 and is cut; the second sees 1 and is served whole
            // unless this round keeps failing.
            if (r.method != "POST" || (posts++ > 0 && !keepsFailing)) {
                return serveFolder(dir.path(), r);
            }
            // Half of the answer (ending inside b.txt's stream), then an orderly end.
            const std::string body = answerBody(dir.path(), r);
            return closeWithoutLength(body.substr(0, body.size() / 2));
        });
        EngineHarness h;
        // Gives the job something to lose: the old content must survive until a complete new file
        // can take its place.
        writeFileBytes(h.game / "b.txt", "old b");
        const JobOutcome outcome = h.run(server.baseUrl());
        const Traffic t = trafficOf(server.requests());
        ASSERT_EQ(t.batches.size(), 2u);
        // a.txt arrived whole in the first half and is not asked for again. When the retry is
        // halved too, the cut falls inside b.txt once more, which is why the message names that
        // file.
        EXPECT_EQ(t.batches[1], (std::vector<std::string>{"b.txt.bz2", "c.txt.bz2"}));
        EXPECT_EQ(readFileBytes(h.game / "a.txt"), "first");
        if (!keepsFailing) {
            EXPECT_EQ(outcome, JobOutcome::Updated) << h.messages.dump();
            EXPECT_EQ(readFileBytes(h.game / "c.txt"), "third");
            continue;
        }
        EXPECT_EQ(outcome, JobOutcome::FetchFailed);
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_TRUE(h.messages.boxes[0].text.contains(QStringLiteral("ended before \"b.txt\"")))
            << h.messages.dump();
        // The half-received file never replaced the old one, and the third was never written.
        EXPECT_EQ(readFileBytes(h.game / "b.txt"), "old b");
        EXPECT_FALSE(fs::exists(h.game / "c.txt"));
        std::vector<std::string> temps;
        // The iterator does not descend into subfolders, which is enough here because the three
        // files lie directly in the game folder.
        for (const auto& e : fs::directory_iterator(h.game.path())) {
            if (GameDirectory::isTempName(e.path().filename().string())) {
                temps.push_back(e.path().string());
            }
        }
        EXPECT_TRUE(temps.empty());
    }
}

TEST(JobFaults, GarbageInsteadOfBzip2) {
    TempDir dir("quarnel-served");
    // With a size of 10 << 20 (10485760 bytes) big.pak is asked for by a GET of its own, which the
    // first block answers with 404. small.txt goes into a POST batch, which the second block
    // spoils.
    writeServerFolder(dir.path(), {{.path = "big.pak", .content = "large", .size = 10 << 20},
                                   {.path = "small.txt", .content = "small"}});
    // A single GET answered with an error page.
    {
        FaultServer server([&](const HttpRequest& r) {
            return r.target == "/big.pak.bz2" ? Reply::http(404, "<html>Not Found</html>")
                                              : serveFolder(dir.path(), r);
        });
        EngineHarness h;
        writeFileBytes(h.game / "big.pak", "old");
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::FetchFailed);
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_EQ(h.messages.boxes[0].text,
                  QStringLiteral("big.pak could not be downloaded: the server answered HTTP 404 "
                                 "Not Found. Try again later."));
        EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Unable to download..."));
        EXPECT_EQ(h.process.exits, (std::vector<int>{0}));
        EXPECT_EQ(readFileBytes(h.game / "big.pak"), "old");
        EXPECT_TRUE(h.failureDetail.contains(QStringLiteral("Not Found")))
            << h.failureDetail.toStdString();
    }
    // A batch answered with text: asked once more, then its text is shown, without the case
    // hint of a "Missing" answer.
    {
        FaultServer server([&](const HttpRequest& r) {
            // The status is 200, so nothing but the content tells the job that this is not a batch
            // of files.
            return r.method == "POST" ? Reply::ok("Fatal error: out of memory")
                                      : serveFolder(dir.path(), r);
        });
        EngineHarness h;
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::FetchFailed);
        EXPECT_EQ(trafficOf(server.requests()).batches.size(), 2u);
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_EQ(h.messages.boxes[0].text, QStringLiteral("Fatal error: out of memory"));
    }
}

TEST(JobFaults, StalledServerFailsInsteadOfHanging) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), threeFiles());
    const std::string manifest = readFileBytes(dir / "files.xml");
    for (const bool stallManifest : {true, false}) {
        FaultServer server([&](const HttpRequest& r) {
            if (stallManifest && r.target == "/files.xml") {
                return Reply::ok(manifest).after(0, Fault::StallForever);
            }
            if (!stallManifest && r.method == "POST") {
                // The answer breaks off after 30 bytes, before a.txt is complete, so the check
                // below finds no a.txt in the game folder.
                return Reply::ok(answerBody(dir.path(), r)).after(30, Fault::StallForever);
            }
            return serveFolder(dir.path(), r);
        });
        EngineHarness h;
        // The server neither sends more nor closes, so this limit is what ends the job. One second
        // keeps both rounds short.
        h.context.stallTimeout = 1s;
        const JobOutcome outcome = h.run(server.baseUrl());
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Unable to download..."));
        EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
        if (stallManifest) {
            EXPECT_EQ(outcome, JobOutcome::ManifestFailed);
            EXPECT_TRUE(h.messages.boxes[0].text.startsWith(
                QStringLiteral("The update server could not be reached (")))
                << h.messages.dump();
            // Without a list no file has been touched, so the launcher stays open with its window
            // back at rest, and no exit is requested.
            expectEndOfJob(h.display);
            EXPECT_TRUE(h.process.exits.empty());
        } else {
            EXPECT_EQ(outcome, JobOutcome::FetchFailed);
            EXPECT_EQ(h.process.exits, (std::vector<int>{0}));
            EXPECT_FALSE(fs::exists(h.game / "a.txt"));
        }
    }
}

TEST(JobFaults, UnreachableServerAndBadAddress) {
    EngineHarness h;
    const std::uint16_t port = freeLoopbackPort();
    EXPECT_EQ(h.run("http://127.0.0.1:" + std::to_string(port) + "/"), JobOutcome::ManifestFailed);
    ASSERT_EQ(h.messages.boxes.size(), 1u);
    EXPECT_TRUE(h.messages.boxes[0].text.startsWith(
        QStringLiteral("The update server could not be reached")))
        << h.messages.dump();
    EXPECT_TRUE(h.messages.boxes[0].text.contains(QStringLiteral("Couldn't connect to server")))
        << h.messages.dump();
    EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Unable to download..."));
    EXPECT_EQ(h.display.statusTag, 3);
    EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
    // The display records each change: the buttons are disabled once when the job starts and
    // enabled once when it ends.
    EXPECT_EQ(h.display.buttons, (std::vector<bool>{false, true}));
    expectEndOfJob(h.display);
    EXPECT_EQ(h.taskbar.states, (std::vector<TaskbarState>{TaskbarState::None}));

    // The empty address is refused by the same rule, as it does not end with a slash either. Each
    // round has its own harness, so the counts of boxes and exits start from zero.
    for (const std::string address : {"http://127.0.0.1:9/game", ""}) {
        EngineHarness bad;
        EXPECT_EQ(bad.run(address), JobOutcome::BadAddress);
        ASSERT_EQ(bad.messages.boxes.size(), 1u);
        EXPECT_EQ(bad.messages.boxes[0].text,
                  QStringLiteral("Address is not ending with \"/\"! (Did you use Skelder?)"));
        EXPECT_EQ(bad.messages.boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(bad.process.exits, (std::vector<int>{1}));
    }
}

TEST(JobFaults, ARefusedAddressIsAFailureValueUntilTheJobIsStarted) {
    // Creating the job shows nothing and ends nothing: the refusal is kept as a value, and only
    // start() shows it (once) and asks the process to end with code 1.
    EngineHarness h;
    DownloadSettings settings;
    settings.address = QStringLiteral("http://127.0.0.1:9/game");
    settings.texts = &h.texts;
    // The job is given pointers into the harness, so h is declared first and is destroyed after
    // the job.
    TDownloaderThread job(settings, &h.stamp, &h.taskbarSlot, h.context);
    EXPECT_TRUE(h.messages.boxes.empty());
    EXPECT_TRUE(h.process.exits.empty());
    // An ASSERT rather than an EXPECT, because the next lines dereference the failure.
    ASSERT_TRUE(job.failure());
    EXPECT_EQ(job.failure()->kind, FailureKind::BadAddress);
    EXPECT_EQ(job.failure()->address, settings.address);
    EXPECT_EQ(job.outcome(), JobOutcome::BadAddress);
    EXPECT_FALSE(job.start());
    // The second call must return false without adding anything; the single box and single exit
    // code below cover both calls.
    EXPECT_FALSE(job.start());
    EXPECT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
    EXPECT_EQ(h.process.exits, (std::vector<int>{1}));
}

TEST(JobFaults, HostileManifestTouchesNothing) {
    TempDir outside("quarnel-outside");
    // A step to the parent, an absolute path, a drive letter, and backslashes used as separators.
    // The last goes down one folder and up two, so it ends one level above the game folder.
    for (const std::string path :
         {"../evil.txt", "/tmp/evil.txt", "C:\\evil.txt", "a\\..\\..\\evil.txt"}) {
        TempDir dir("quarnel-served");
        // A good entry stands beside the bad one to show that the list is refused as a whole: the
        // only request is the one for the list, and fine.txt is not fetched either.
        writeServerFolder(dir.path(), {{.path = "fine.txt", .content = "fine"},
                                       {.path = path, .content = "evil", .served = false}});
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::ManifestRejected) << path;
        EXPECT_EQ(server.requestCount(), 1u);
        ASSERT_EQ(h.messages.boxes.size(), 1u);
        EXPECT_TRUE(h.messages.boxes[0].text.contains(QString::fromStdString(path)));
        EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Error in XML file!"));
        EXPECT_TRUE(fs::is_empty(h.game.path()));
        expectEndOfJob(h.display);
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(JobFaults, OversizedManifestIsRefused) {
    // Well-formed XML of 7 + 5000 + 8 = 5015 bytes, so the limit of 4096 set below is the only
    // reason to refuse it.
    const std::string big = "<files>" + std::string(5000, ' ') + "</files>";
    // A declared length can be refused before the body is read. Without one, the limit has to be
    // applied to the bytes as they arrive.
    for (const bool withLength : {true, false}) {
        FaultServer server([&](const HttpRequest&) {
            return withLength ? Reply::ok(big) : closeWithoutLength(big);
        });
        EngineHarness h;
        h.context.maxManifestBytes = 4096;
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::ManifestFailed);
        ASSERT_EQ(h.messages.boxes.size(), 1u);
        EXPECT_TRUE(h.messages.boxes[0].text.contains(QStringLiteral("larger than")));
        EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
    }
}

TEST(JobFaults, FolderThatCannotBeCreatedStopsTheFetch) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), {{.path = "Data\\sub\\a.txt", .content = "a"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EngineHarness h;
    // A plain file occupies the name of the outer folder, so creation already fails at Data and
    // the message names that folder, not Data\sub.
    writeFileBytes(h.game / "Data", "a file where a folder belongs");
    EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::FetchFailed);
    ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
    EXPECT_EQ(h.messages.boxes[0].text,
              QStringLiteral("The folder Data could not be created: Not a directory."));
    EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Unable to download..."));
    EXPECT_EQ(h.process.exits, (std::vector<int>{0}));
    // The folders are made before the first batch is requested, so nothing is downloaded that
    // would have no place to go.
    EXPECT_EQ(trafficOf(server.requests()).batches.size(), 0u);
}

TEST(JobFaults, LeftoversOfAKilledRunAreCleanedUp) {
    TempDir dir("quarnel-served");
    writeServerFolder(dir.path(), {{.path = "Data/a.txt", .content = "a"}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EngineHarness h;
    fs::create_directories(h.game / "Data");
    // The leftover belongs to a file the list does not name, so no download would replace it; it
    // goes only if the job clears such names itself.
    writeFileBytes(h.game / "Data" / GameDirectory::tempName("gone.txt"), "half");
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated);
    // The one file that may remain is Data/a.txt; data.dat is excluded because a finished job
    // stores its stamp there.
    EXPECT_EQ(folderDigests(h.game.path(), {"data.dat"}).size(), 1u);
}
