// Files over 9 MiB (one request each) decoded block by block on worker threads, against the
// same job decoded stream by stream: the same folder, requests, message boxes and progress; a
// damaged large file fails with the same messages and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/EngineHarness.h"
#include "engine/disk/GameDirectory.h"
#include "engine/transfer/BatchLimits.h"
#include "pool/WorkerPool.h"
#include "support/TestSupport.h"

// Test folders are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

struct JobRun {
    JobOutcome outcome;
    Traffic traffic;
    std::vector<std::string> boxes;  // "CAPTION: TEXT" (a long text by its length and digest)
    std::int64_t totalMax, totalPosition;
    int mismatches;
    std::map<std::string, std::string> files;  // what the game folder holds afterwards
};

// With `budget`, the job's pool has that many threads (else the default).
JobRun runJob(const fs::path& served, bool parallel, unsigned budget = 0,
              std::size_t* mostThreads = nullptr) {
    FaultServer server([&](const HttpRequest& r) { return serveFolder(served, r); });
    EngineHarness h;
    h.context.parallelReceive = parallel;
    if (budget > 0) {
        h.context.pool = std::make_shared<WorkerPool>(budget);
    }
    JobRun run{h.run(server.baseUrl()),
               trafficOf(server.requests()),
               {},
               h.display.totalMaximum,
               h.display.totalPos,
               h.hashMismatches,
               {}};
    for (const Box& box : h.messages.boxes) {
        // A decoder error shows the block of the answer it came in; how the answer is split
        // into blocks is up to the network, so only that there is such a text is compared.
        if (box.caption.startsWith(QLatin1String("BZ_Error: "))) {
            run.boxes.push_back(box.caption.toStdString() +
                                (box.text.isEmpty() ? ": (nothing)" : ": (received bytes)"));
            continue;
        }
        const std::string text = box.text.toStdString();
        run.boxes.push_back(box.caption.toStdString() + ": " +
                            (text.size() > 80
                                 ? std::to_string(text.size()) + " bytes, md5 " + md5Hex(text)
                                 : text));
    }
    for (const auto& e : fs::recursive_directory_iterator(h.game.path())) {
        if (e.is_regular_file() && e.path().filename() != "quarnel-install.rec" &&
            e.path().filename() != "quarnel-list.kept" &&
            e.path().filename() != "quarnel-plan.kept") {
            run.files[fs::relative(e.path(), h.game.path()).string()] =
                md5Hex(readFileBytes(e.path()));
        }
    }
    if (mostThreads) {
        *mostThreads = h.context.pool->mostThreads();
    }
    return run;
}

void expectSameRequestsButOneAhead(const Traffic& a, const Traffic& b) {
    const auto sent = [](const Traffic& t) {
        std::vector<std::string> all = t.gets;
        for (const auto& batch : t.batches) {
            all.push_back(batch.empty() ? std::string("POST") : "POST " + batch.front());
        }
        return all;
    };
    // (Batches come after every GET, so the GETs and then the batches are the requests' order.)
    const std::vector<std::string> first = sent(a);
    const std::vector<std::string> second = sent(b);
    const std::size_t common = std::min(first.size(), second.size());
    EXPECT_LE(std::max(first.size(), second.size()) - common, 1u);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + common, second.begin()))
        << ::testing::PrintToString(first) << " against " << ::testing::PrintToString(second);
}

void expectSameJob(const JobRun& parallel, const JobRun& sequential) {
    EXPECT_EQ(parallel.outcome, sequential.outcome);
    if (parallel.outcome == JobOutcome::Updated) {
        // Requests in flight together reach the server in either order: what each asked for
        // is what counts.
        auto sorted = [](auto requests) {
            std::sort(requests.begin(), requests.end());
            return requests;
        };
        EXPECT_EQ(sorted(parallel.traffic.gets), sorted(sequential.traffic.gets));
        EXPECT_EQ(sorted(parallel.traffic.batches), sorted(sequential.traffic.batches));
    } else {
        // The request after the failed one may have been sent ahead while the failed answer
        // ended (how soon the failure shows depends on the decoder); nothing of it is received
        // (the files below are the same).
        expectSameRequestsButOneAhead(parallel.traffic, sequential.traffic);
    }
    EXPECT_EQ(parallel.boxes, sequential.boxes);
    EXPECT_EQ(parallel.totalMax, sequential.totalMax);
    if (parallel.outcome == JobOutcome::Updated) {
        // (A failed job stops counting where its receiver noticed the failure.)
        EXPECT_EQ(parallel.totalPosition, sequential.totalPosition);
    }
    EXPECT_EQ(parallel.mismatches, sequential.mismatches);
    EXPECT_EQ(parallel.files, sequential.files);
    for (const auto& [path, digest] : parallel.files) {
        EXPECT_FALSE(GameDirectory::isTempName(fs::path(path).filename().string())) << path;
    }
}

}  // namespace

TEST(BlockParallelJob, LargeFilesAsStreamByStreamAndADamagedOneFailsTheSameWay) {
    // Two files whose bzip2 files pass 9 MiB (incompressible content), one of them served with
    // other content than listed, and two small files for a batch.
    // One stream serves both large files (compressing it is most of this test's time).
    const std::string big = noise(9'600'000, 1);
    const std::string stream = bzip2Compress(big);
    ASSERT_GT(static_cast<std::int64_t>(stream.size()), 9LL << 20);
    const auto size = static_cast<long long>(stream.size());
    TempDir dir("quarnel-served");
    const std::vector<ServedFile> files = {
        {.path = "big0.pak", .content = big, .size = size, .servedContent = "-"},
        {.path = "data\\big1.pak",
         .content = "what the list says",
         .size = size,
         .servedContent = "-"},
        {.path = "small.txt", .content = "a small file\n"},
        {.path = "data\\small.bin", .content = noise(5000, 4)},
    };
    writeServerFolder(dir.path(), files);
    writeFileBytes(dir / "big0.pak.bz2", stream);
    writeFileBytes(dir / "data/big1.pak.bz2", stream);

    const JobRun parallel = runJob(dir.path(), true);
    const JobRun sequential = runJob(dir.path(), false);
    expectSameJob(parallel, sequential);
    EXPECT_EQ(parallel.outcome, JobOutcome::Updated);
    // files.xml, the two large files, and files.xml again after the mismatch (unchanged).
    EXPECT_EQ(parallel.traffic.gets.size(), 4u);
    ASSERT_EQ(parallel.boxes.size(), 1u);
    EXPECT_EQ(parallel.boxes[0], "data\\big1.pak: Hashes mismatch!");
    EXPECT_EQ(parallel.files.at("big0.pak"), md5Hex(big));
    EXPECT_EQ(parallel.files.count("data/big1.pak"), 0u);
    EXPECT_EQ(parallel.totalPosition, parallel.totalMax);

    // One bit flipped in the middle of the first large file's stream: a decoder error, the
    // fetch step fails, nothing of that file is written.
    {
        std::string stream = readFileBytes(dir / "big0.pak.bz2");
        stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x10);
        writeFileBytes(dir / "big0.pak.bz2", stream);
    }
    const JobRun damagedParallel = runJob(dir.path(), true);
    const JobRun damagedSequential = runJob(dir.path(), false);
    expectSameJob(damagedParallel, damagedSequential);
    EXPECT_EQ(damagedParallel.outcome, JobOutcome::FetchFailed);
    ASSERT_EQ(damagedParallel.boxes.size(), 2u);
    EXPECT_EQ(damagedParallel.boxes[0], "BZ_Error: -4: (received bytes)");
    EXPECT_EQ(damagedParallel.boxes[1], "Unable to download...: big0.pak");
    EXPECT_TRUE(damagedParallel.files.empty());
}

TEST(BlockParallelJob, LargeEntriesOfABatchAsStreamByStream) {
    // Entries of more than a megabyte of bzip2 that travel in a batch are decoded block by
    // block as well: one intact, one served with other content than listed, small ones around
    // them. Then the same with a damaged stream, and with a listed size that is too small.
    const std::string big = noise(2'500'000, 11);
    TempDir dir("quarnel-served");
    std::vector<ServedFile> files = {
        {.path = "a.txt", .content = "first\n"},
        {.path = "b.pak", .content = big},
        {.path = "c.pak", .content = noise(1'500'000, 12), .servedContent = noise(1'500'000, 13)},
        {.path = "d.txt", .content = "last\n"},
    };
    writeServerFolder(dir.path(), files);
    const auto bigStream = [&] { return readFileBytes(dir / "b.pak.bz2"); };
    ASSERT_GT(bigStream().size(), 2u << 20);

    const JobRun parallel = runJob(dir.path(), true);
    const JobRun sequential = runJob(dir.path(), false);
    expectSameJob(parallel, sequential);
    EXPECT_EQ(parallel.outcome, JobOutcome::Updated);
    ASSERT_EQ(parallel.traffic.batches.size(), 1u);
    EXPECT_EQ(parallel.traffic.batches[0].size(), 4u);
    ASSERT_EQ(parallel.boxes.size(), 1u);
    EXPECT_EQ(parallel.boxes[0], "c.pak: Hashes mismatch!");
    EXPECT_EQ(parallel.files.at("b.pak"), md5Hex(big));
    EXPECT_EQ(parallel.totalPosition, parallel.totalMax);

    // A bit flipped in the middle of the large entry's stream.
    {
        std::string stream = bigStream();
        stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x10);
        writeFileBytes(dir / "b.pak.bz2", stream);
    }
    // The workers take damage for a cut in the wrong place, so the rest of the batch is asked
    // for once more and decoded stream by stream, which finds the damage: the same messages
    // (but for the server's address in the last) and the same folder, one request more.
    const JobRun damagedParallel = runJob(dir.path(), true);
    const JobRun damagedSequential = runJob(dir.path(), false);
    EXPECT_EQ(damagedParallel.outcome, JobOutcome::FetchFailed);
    EXPECT_EQ(damagedSequential.outcome, JobOutcome::FetchFailed);
    ASSERT_EQ(damagedParallel.boxes.size(), 2u);
    ASSERT_EQ(damagedSequential.boxes.size(), 2u);
    EXPECT_EQ(damagedParallel.boxes[0], "BZ_Error: -4: (received bytes)");
    EXPECT_EQ(damagedSequential.boxes[0], damagedParallel.boxes[0]);
    EXPECT_EQ(damagedParallel.boxes[1].rfind("Unable to download...: ", 0), 0u);
    EXPECT_EQ(damagedParallel.files, damagedSequential.files);
    EXPECT_EQ(damagedParallel.files.count("b.pak"), 0u);
    EXPECT_EQ(damagedParallel.traffic.batches.size(), 2u);

    // The large entry listed 1000 bytes short: its stream does not end where its bytes do, and
    // the rest of the answer is received stream by stream, with the same outcome.
    writeServerFolder(dir.path(), files);
    files[1].size = static_cast<long long>(bigStream().size()) - 1000;
    writeServerFolder(dir.path(), files);
    const JobRun shortParallel = runJob(dir.path(), true);
    EXPECT_EQ(shortParallel.outcome, JobOutcome::Updated);
    EXPECT_EQ(shortParallel.boxes, parallel.boxes);
    EXPECT_EQ(shortParallel.files, parallel.files);
}

TEST(BlockParallelJob, EightLargeBatchEntriesKeepThePoolsThreadBound) {
    // Eight large entries of one batch: a few are decoded block by block at once, the others
    // whole on their own tasks, none sleeping for its turn. The block workers wait for their turn
    // in their place of the budget; only the tasks feeding the block decoders lend their places
    // while they wait for them. So the threads are at most the budget and one per entry decoded
    // block by block. A budget of one still ends: a feeder's place goes to the workers it waits
    // for.
    TempDir dir("quarnel-served");
    std::vector<ServedFile> files;
    for (unsigned i = 0; i < 8; ++i) {
        files.push_back(
            {.path = "big" + std::to_string(i) + ".pak", .content = noise(2u << 20, 40 + i)});
    }
    writeServerFolder(dir.path(), files);
    for (const unsigned budget : {1u, 2u, 4u, 8u, 15u}) {
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        h.context.pool = std::make_shared<WorkerPool>(budget);
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << budget;
        EXPECT_LE(h.context.pool->mostThreads(), budget + batchLimits(budget).blockEntries)
            << budget;
        for (const ServedFile& file : files) {
            EXPECT_EQ(readFileBytes(h.game / file.path), file.content) << budget << file.path;
        }
    }
}

TEST(BlockParallelJob, AMixOfSizesOnPoolsOfEveryBudgetAsStreamByStream) {
    // Small files, entries of one to nine megabytes of bzip2 (several blocks each: more of them
    // than are decoded block by block at once, so others are decoded whole meanwhile) and a file
    // over 9 MiB, on pools of 2, 8 and 15 threads: the same folder, requests, boxes and progress
    // as stream by stream, one entry served with other content than listed among them.
    TempDir dir("quarnel-served");
    std::vector<ServedFile> files;
    for (unsigned i = 0; i < 40; ++i) {
        const std::size_t size = std::size_t{1} << (7 + i % 11);  // 128 bytes to 128 KiB
        files.push_back({.path = "small/s" + std::to_string(i) + ".dat",
                         .content = i % 3 ? wordText(size, i) : noise(size, i)});
    }
    for (unsigned i = 0; i < 7; ++i) {
        const std::size_t size = (1u << 20) + i * 700'000;  // 1 to 5 MiB of bzip2
        files.push_back({.path = "mid/m" + std::to_string(i) + ".pak",
                         .content = i % 2 ? noise(size, 100 + i)
                                          : wordText(size, 100 + i) + noise(size, 100 + i)});
    }
    files[43].servedContent = noise(files[43].content.size(), 999);
    files.push_back({.path = "large.pak", .content = noise(9'700'000, 7)});
    writeServerFolder(dir.path(), files);
    ASSERT_GT(fs::file_size(dir / "large.pak.bz2"), 9u << 20);
    for (unsigned i = 0; i < 7; ++i) {
        const auto stream = fs::file_size(dir / ("mid/m" + std::to_string(i) + ".pak.bz2"));
        ASSERT_GE(stream, 1u << 20) << i;
        ASSERT_LT(stream, 9u << 20) << i;
    }

    const JobRun sequential = runJob(dir.path(), false);
    ASSERT_EQ(sequential.outcome, JobOutcome::Updated);
    ASSERT_EQ(sequential.boxes.size(), 1u);
    EXPECT_EQ(sequential.boxes[0], "mid/m3.pak: Hashes mismatch!");
    for (const unsigned budget : {2u, 8u, 15u}) {
        SCOPED_TRACE(budget);
        std::size_t mostThreads = 0;
        const JobRun parallel = runJob(dir.path(), true, budget, &mostThreads);
        expectSameJob(parallel, sequential);
        EXPECT_LE(mostThreads, budget + batchLimits(budget).blockEntries);
    }
}

TEST(BlockParallelJob, EntriesCarriedIntoTheNextBatchEndAsAtTheirOwnAnswersEnd) {
    // 1,300 small entries come in two batches (the first holds at most 1000); the first one's
    // entries may still be decoded while the second's arrive. Whatever stops among them ends as
    // it would at the first answer's end: digest mismatches in both batches, a listed size too
    // small in the middle of the first and at its last entry (received again stream by stream:
    // one request more), a damaged block (its message, and nothing from it on).
    enum Fault { None, Mismatches, WrongSize, LastWrongSize, Damaged };
    for (const Fault fault : {None, Mismatches, WrongSize, LastWrongSize, Damaged}) {
        SCOPED_TRACE(static_cast<int>(fault));
        TempDir dir("quarnel-served");
        std::vector<ServedFile> files;
        for (unsigned i = 0; i < 1300; ++i) {
            files.push_back({.path = "d" + std::to_string(i % 7) + "/f" + std::to_string(i),
                             .content = wordText(200 + (i % 50) * 37, i)});
        }
        if (fault == Mismatches) {
            files[300].servedContent = "not what the list says, 300";
            files[1100].servedContent = "not what the list says, 1100";
        }
        if (fault == WrongSize || fault == LastWrongSize) {
            files[fault == WrongSize ? 400 : 999].size = 20;
        }
        writeServerFolder(dir.path(), files);
        if (fault == Damaged) {
            // The block's stored CRC: its content decodes in full before the damage shows.
            std::string stream = readFileBytes(dir / "d0/f700.bz2");
            stream[11] = static_cast<char>(stream[11] ^ 0x21);
            writeFileBytes(dir / "d0/f700.bz2", stream);
        }
        const JobRun sequential = runJob(dir.path(), false);
        const JobRun parallel = runJob(dir.path(), true, 8);
        ASSERT_GE(parallel.traffic.batches.size(), 2u);
        if (fault == None || fault == Mismatches) {
            expectSameJob(parallel, sequential);
            EXPECT_EQ(parallel.outcome, JobOutcome::Updated);
            EXPECT_EQ(parallel.mismatches, fault == Mismatches ? 2 : 0);
            continue;
        }
        EXPECT_EQ(parallel.outcome, sequential.outcome);
        EXPECT_EQ(parallel.outcome,
                  fault == Damaged ? JobOutcome::FetchFailed : JobOutcome::Updated);
        EXPECT_EQ(parallel.boxes, sequential.boxes);
        EXPECT_EQ(parallel.files, sequential.files);
        EXPECT_EQ(parallel.mismatches, sequential.mismatches);
        EXPECT_EQ(parallel.totalMax, sequential.totalMax);
        if (fault != Damaged) {
            EXPECT_EQ(parallel.totalPosition, sequential.totalPosition);
            EXPECT_EQ(parallel.files.size(), files.size() + 1);  // and the stamp
        }
    }
}
