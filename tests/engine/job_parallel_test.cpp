// Batch answers received on worker threads against the same answers received entry by entry:
// the same files, requests, message boxes (in the same order) and progress; and the fallback to
// entry-by-entry receiving when the listed sizes do not match the streams.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "engine/EngineHarness.h"
#include "engine/disk/GameDirectory.h"
#include "support/TestSupport.h"

// Test folders are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// PREFIX, the number and SUFFIX (appended one by one: g++ 12 warns about "literal" + string).
std::string numbered(const char* prefix, unsigned n, const char* suffix) {
    std::string s(prefix);
    s += std::to_string(n);
    s += suffix;
    return s;
}

// Many entries of mixed sizes and kinds, two of them served with other content than listed.
std::vector<ServedFile> manyFiles() {
    std::vector<ServedFile> files;
    for (unsigned i = 0; i < 40; ++i) {
        const std::size_t size = (i % 5 == 0) ? 300000 + i : 100 + 997 * i;
        std::string content = i % 3 ? wordText(size, i) : noise(size, i);
        if (i == 7) {
            std::string script = "#!/bin/sh\necho ";
            script.append(content, 0, 50);
            content = script + "\n";
        }
        ServedFile f{.path = numbered("d", i % 4, "\\") + numbered("f", i, ".bin"),
                     .content = content};
        if (i == 12 || i == 30) {
            f.servedContent = numbered("not what the list says ", i, "");
        }
        files.push_back(f);
    }
    return files;
}

struct JobRun {
    JobOutcome outcome;
    Traffic traffic;
    std::vector<Box> boxes;
    std::vector<std::int64_t> totalPositions;
    std::int64_t totalMax;
    int mismatches;
};

JobRun runJob(const fs::path& served, bool parallel,
              const std::function<void(EngineHarness&)>& check) {
    FaultServer server([&](const HttpRequest& r) { return serveFolder(served, r); });
    EngineHarness h;
    h.context.parallelReceive = parallel;
    fs::create_directories(h.game / "d0");
    writeFileBytes(h.game / "d0" / "f12.bin", "old twelve");
    JobRun run{h.run(server.baseUrl()),  trafficOf(server.requests()), h.messages.boxes,
               h.display.totalPositions, h.display.totalMaximum,       h.hashMismatches};
    check(h);
    return run;
}

void expectNoTemporaryFiles(const fs::path& game) {
    for (const auto& e : fs::recursive_directory_iterator(game)) {
        EXPECT_FALSE(GameDirectory::isTempName(e.path().filename().string())) << e.path();
    }
}

}  // namespace

TEST(ParallelReceive, SameFilesRequestsMessagesAndProgressAsEntryByEntry) {
    TempDir dir("quarnel-served");
    const std::vector<ServedFile> files = manyFiles();
    writeServerFolder(dir.path(), files);
    const auto check = [&](EngineHarness& h) {
        for (const ServedFile& f : files) {
            std::string rel = f.path;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            if (!f.servedContent.empty()) {
                if (rel == "d0/f12.bin") {
                    EXPECT_EQ(readFileBytes(h.game / rel), "old twelve");
                } else {
                    EXPECT_FALSE(fs::exists(h.game / rel)) << rel;
                }
                continue;
            }
            EXPECT_EQ(readFileBytes(h.game / rel), f.content) << rel;
        }
        struct stat st {};
        ASSERT_EQ(::stat((h.game / "d3" / "f7.bin").c_str(), &st), 0);
        EXPECT_NE(st.st_mode & 0100, 0u) << "a new script gets execute bits";
        expectNoTemporaryFiles(h.game.path());
    };
    const JobRun parallel = runJob(dir.path(), true, check);
    const JobRun sequential = runJob(dir.path(), false, check);

    EXPECT_EQ(parallel.outcome, JobOutcome::Updated);
    EXPECT_EQ(sequential.outcome, JobOutcome::Updated);
    EXPECT_EQ(parallel.traffic.batches, sequential.traffic.batches);
    EXPECT_EQ(parallel.traffic.gets, sequential.traffic.gets);
    EXPECT_EQ(parallel.mismatches, 2);
    EXPECT_EQ(sequential.mismatches, 2);
    // One box names both, in the order they were received.
    ASSERT_EQ(parallel.boxes.size(), 1u);
    ASSERT_EQ(sequential.boxes.size(), 1u);
    EXPECT_EQ(parallel.boxes[0].caption, QStringLiteral("Hashes mismatch!"));
    EXPECT_TRUE(parallel.boxes[0].text.startsWith(QStringLiteral("2 files did not match")))
        << parallel.boxes[0].text.toStdString();
    EXPECT_EQ(parallel.boxes[0].text, sequential.boxes[0].text);
    // One job on the total bar: the same total, reached exactly.
    EXPECT_EQ(parallel.totalMax, sequential.totalMax);
    EXPECT_EQ(
        *std::max_element(parallel.totalPositions.begin(), parallel.totalPositions.end()),
        *std::max_element(sequential.totalPositions.begin(), sequential.totalPositions.end()));
}

TEST(ParallelReceive, SizesThatDoNotMatchTheStreamsFallBackToEntryByEntry) {
    // A size too small, one too large, and one that swallows the next stream while the next
    // entry's size fits the stream after it: the answer is cut in the wrong place, which must
    // never write anything wrong nor show a message. The receiver decodes the rest of the
    // answer stream by stream (or, once later entries were handed on, asks for the rest again).
    enum Fault { TooSmall, TooLarge, SwallowsNext };
    for (const Fault fault : {TooSmall, TooLarge, SwallowsNext}) {
        TempDir dir("quarnel-served");
        std::vector<ServedFile> files;
        for (unsigned i = 0; i < 12; ++i) {
            files.push_back(
                {.path = numbered("f", i + 10, ".txt"), .content = wordText(2000 + 300 * i, i)});
        }
        writeServerFolder(dir.path(), files);
        const auto streamSize = [&](int i) {
            return static_cast<long long>(fs::file_size(dir / (files[i].path + ".bz2")));
        };
        switch (fault) {
            case TooSmall:
                files[5].size = 50;
                break;
            case TooLarge:
                files[5].size = 100000;
                break;
            case SwallowsNext:
                files[5].size = streamSize(5) + streamSize(6);
                files[6].size = streamSize(7);
                break;
        }
        writeServerFolder(dir.path(), files);
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        EXPECT_EQ(h.hashMismatches, 0);
        for (const ServedFile& f : files) {
            EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path << " fault " << fault;
        }
        const Traffic t = trafficOf(server.requests());
        ASSERT_GE(t.batches.size(), 1u);
        ASSERT_LE(t.batches.size(), fault == SwallowsNext ? 2u : 1u) << "fault " << fault;
        if (t.batches.size() == 2) {
            EXPECT_EQ(t.batches[1].front(), "f15.txt.bz2");
            EXPECT_EQ(t.batches[1].size(), 7u);
        }
        expectNoTemporaryFiles(h.game.path());
    }
}

TEST(ParallelReceive, StreamsTheFastDecoderDeclinesAsEntryByEntry) {
    // A randomised block, as bzip2 before 0.9.5 wrote them: the workers' fast decoder leaves it
    // to libbz2, which decodes it whole. Then a small entry whose block CRC does not match: its
    // content is written before that shows, the file starts over for libbz2, which finds the
    // damage; the rest of the answer is received entry by entry, with the same messages.
    TempDir dir("quarnel-served");
    std::string randomisedContent;
    const std::string randomised = randomisedBzip2(wordText(30000, 40), randomisedContent);
    std::vector<ServedFile> files = {
        {.path = "a.txt", .content = wordText(3000, 41)},
        {.path = "r.bin",
         .content = randomisedContent,
         .size = static_cast<long long>(randomised.size())},
        {.path = "z.txt", .content = wordText(4000, 42)},
    };
    writeServerFolder(dir.path(), files);
    writeFileBytes(dir / "r.bin.bz2", randomised);
    const auto noCheck = [](EngineHarness&) {};
    const JobRun parallel = runJob(dir.path(), true, [&](EngineHarness& h) {
        for (const ServedFile& f : files) {
            EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
        }
    });
    const JobRun sequential = runJob(dir.path(), false, noCheck);
    EXPECT_EQ(parallel.outcome, JobOutcome::Updated);
    EXPECT_EQ(sequential.outcome, JobOutcome::Updated);
    EXPECT_TRUE(parallel.boxes.empty());
    EXPECT_EQ(parallel.traffic.batches, sequential.traffic.batches);
    ASSERT_EQ(parallel.traffic.batches.size(), 1u);

    // The block CRC of z.txt's stream flipped (bits 80 to 111 of the stream).
    std::string damaged = readFileBytes(dir / "z.txt.bz2");
    damaged[12] = static_cast<char>(damaged[12] ^ 0x01);
    writeFileBytes(dir / "z.txt.bz2", damaged);
    const JobRun damagedParallel = runJob(dir.path(), true, [&](EngineHarness& h) {
        EXPECT_FALSE(fs::exists(h.game / "z.txt"));
        expectNoTemporaryFiles(h.game.path());
    });
    const JobRun damagedSequential = runJob(dir.path(), false, noCheck);
    EXPECT_EQ(damagedParallel.outcome, JobOutcome::FetchFailed);
    EXPECT_EQ(damagedSequential.outcome, JobOutcome::FetchFailed);
    ASSERT_EQ(damagedParallel.boxes.size(), 2u);
    ASSERT_EQ(damagedSequential.boxes.size(), 2u);
    // The decoder error, showing the received bytes of the call it lies in (where the receiver's
    // calls begin differs between the two), then the failed download (with the address).
    EXPECT_EQ(damagedParallel.boxes[0].caption, damagedSequential.boxes[0].caption);
    EXPECT_TRUE(damagedParallel.boxes[0].caption.startsWith(QStringLiteral("BZ_Error")))
        << damagedParallel.boxes[0].caption.toStdString();
    EXPECT_EQ(damagedParallel.boxes[1].caption, damagedSequential.boxes[1].caption);
    EXPECT_LE(damagedParallel.traffic.batches.size(), 2u);
}

TEST(ParallelReceive, ABatchOfTinyFilesKeepsFewFilesOpen) {
    // Hundreds of entries of a few bytes fit in one batch answer; the workers must not hold a
    // temporary file open for each, or a player's usual limit on open files ends the update.
    TempDir dir("quarnel-served");
    std::vector<ServedFile> files;
    for (unsigned i = 0; i < 600; ++i) {
        files.push_back({.path = numbered("t\\", i, ".txt"), .content = wordText(20 + i % 50, i)});
    }
    writeServerFolder(dir.path(), files);
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EngineHarness h;
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        ++open;
    }
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, open + 150);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const JobOutcome outcome = h.run(server.baseUrl());
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(outcome, JobOutcome::Updated) << h.messages.dump();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_EQ(trafficOf(server.requests()).batches.size(), 1u);
    for (const ServedFile& f : files) {
        std::string rel = f.path;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        EXPECT_EQ(readFileBytes(h.game / rel), f.content) << rel;
    }
}
