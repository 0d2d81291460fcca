// A large file whose transfer broke off keeps what it received: the next attempt (a retry in the
// same job, or the next run) asks only for the rest with a Range request guarded by If-Range and
// ends byte-exact; whatever makes the kept part unusable (another file in the list, a server
// without ranges, another file on the server, a damaged record) starts over from the first byte,
// and damaged kept output is caught by the digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "engine/EngineHarness.h"
#include "engine/bzip2/Bzip2BlockScanner.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/ResumeRecord.h"
#include "support/TestSupport.h"

// Rows are written with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// About seven bzip2 blocks of text.
std::string content(unsigned seed) {
    return wordText(6u << 20, seed);
}

// The byte offsets of the stream's block magics (the byte each begins in).
std::vector<std::size_t> blockStarts(const std::string& bz2) {
    Bzip2BlockScanner scanner;
    std::vector<Bzip2BlockScanner::Boundary> found;
    scanner.scan(reinterpret_cast<const unsigned char*>(bz2.data()), bz2.size(), found);
    std::vector<std::size_t> starts;
    for (const auto& b : found) {
        if (b.kind == Bzip2BlockScanner::Kind::Block) {
            starts.push_back(static_cast<std::size_t>(b.bit / 8));
        }
    }
    return starts;
}

// The published folder: big.pak (one request of its own) and the server's view of it.
struct Published {
    void publish(const std::string& text, long long size = 10 << 20) {
        body = text;
        writeServerFolder(dir.path(),
                          {ServedFile{.path = "big.pak", .content = text, .size = size}});
        bz2 = readFileBytes(dir / "big.pak.bz2");
    }
    TempDir dir{"quarnel-served"};
    std::string body;
    std::string bz2;
};

// How the test server answers big.pak.bz2.
struct ServerState {
    std::mutex lock;
    std::string etag = "\"v1\"";
    bool ranges = true;  // honours Range (with If-Range)
    // The first answer of the run breaks off (the connection closes) after this many bytes.
    std::size_t dropAfter = 0;
    bool dropped = false;
    std::size_t bytesSent = 0;
    std::vector<std::string> rangesAsked;  // "Range" of each big.pak request ("" without)
    std::vector<std::string> ifRanges;
};

Reply answer(const Published& pub, ServerState& state, const HttpRequest& r) {
    if (r.path() != "/big.pak.bz2") {
        return serveFolder(pub.dir.path(), r);
    }
    std::lock_guard guard(state.lock);
    const std::string range = r.header("Range");
    state.rangesAsked.push_back(range);
    state.ifRanges.push_back(r.header("If-Range"));
    std::size_t first = 0;
    int status = 200;
    Reply::Headers headers = {{"ETag", state.etag}, {"Accept-Ranges", "bytes"}};
    if (state.ranges && range.rfind("bytes=", 0) == 0 && r.header("If-Range") == state.etag) {
        first = std::stoul(range.substr(6));
        status = 206;
        headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(pub.bz2.size() - 1) + "/" +
                                                std::to_string(pub.bz2.size())});
    }
    std::string body = pub.bz2.substr(first);
    Reply reply = Reply::http(status, body, headers);
    if (!state.dropped && state.dropAfter > 0) {
        state.dropped = true;
        reply.after(state.dropAfter, Fault::Close);
        state.bytesSent += state.dropAfter;
    } else {
        state.bytesSent += body.size();
    }
    return reply;
}

struct Row {
    const char* name;
    // Where the first answer breaks off, from the published .bz2's block starts.
    std::function<std::size_t(const std::vector<std::size_t>& starts)> dropAt;
    bool nextRun = false;  // the first run stops at the break (Cancel); a second run follows
    // Between the runs (or before the retry): what changes on the server or on disk.
    std::function<void(Published&, ServerState&, const fs::path& game)> between = {};
    bool resumed = true;    // the last request asks a Range
    bool mismatch = false;  // the resumed file fails its digest
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const auto atBlock = [](const std::vector<std::size_t>& s) { return s.at(4); };
const auto insideBlock = [](const std::vector<std::size_t>& s) { return (s.at(3) + s.at(4)) / 2; };

// The kept temporary file and its record in the game folder.
fs::path keptTemp(const fs::path& game) {
    for (const auto& e : fs::directory_iterator(game)) {
        if (GameDirectory::isTempName(e.path().filename().string())) {
            return e.path();
        }
    }
    return {};
}
fs::path recordPath(const fs::path& game) {
    return game / ResumeRecord::recordName("big.pak");
}

std::vector<Row> rows() {
    return {
        {.name = "retry after a drop at a block boundary", .dropAt = atBlock},
        {.name = "retry after a drop inside a block", .dropAt = insideBlock},
        {.name = "next run after a drop at a block boundary", .dropAt = atBlock, .nextRun = true},
        {.name = "next run after a drop inside a block", .dropAt = insideBlock, .nextRun = true},
        {.name = "changed file (new hash in the list) starts over",
         .dropAt = insideBlock,
         .nextRun = true,
         .between = [](Published& pub, ServerState& s,
                       const fs::path&) { pub.publish(content(2)), s.etag = "\"v2\""; },
         .resumed = false},
        {.name = "server without ranges answers 200: starts over",
         .dropAt = insideBlock,
         .nextRun = true,
         .between = [](Published&, ServerState& s, const fs::path&) { s.ranges = false; }},
        {.name = "If-Range mismatch: 200 with the server's new copy",
         .dropAt = insideBlock,
         .nextRun = true,
         // The same content compressed in smaller blocks: other bytes, other validator.
         .between =
             [](Published& pub, ServerState& s, const fs::path&) {
                 writeFileBytes(pub.dir / "big.pak.bz2", bzip2Compress(pub.body, 5));
                 pub.bz2 = readFileBytes(pub.dir / "big.pak.bz2");
                 s.etag = "\"v1-again\"";
             }},
        {.name = "damaged resume record: removed, starts over",
         .dropAt = insideBlock,
         .nextRun = true,
         .between =
             [](Published&, ServerState&, const fs::path& game) {
                 writeFileBytes(recordPath(game), "quarnel-resume 1\nbit=zz\n");
             },
         .resumed = false},
        {.name = "damaged kept output: the digest catches it",
         .dropAt = insideBlock,
         .nextRun = true,
         .between =
             [](Published&, ServerState&, const fs::path& game) {
                 const fs::path temp = keptTemp(game);
                 ASSERT_FALSE(temp.empty());
                 std::string bytes = readFileBytes(temp);
                 ASSERT_GT(bytes.size(), 1000u);
                 bytes[1000] ^= 0x20;
                 writeFileBytes(temp, bytes);
             },
         .mismatch = true},
    };
}

class Resume : public ::testing::TestWithParam<Row> {};

TEST_P(Resume, Holds) {
    const Row& row = GetParam();
    Published pub;
    pub.publish(content(1));
    const std::vector<std::size_t> starts = blockStarts(pub.bz2);
    ASSERT_GE(starts.size(), 6u) << "the file must span several blocks";
    ServerState state;
    state.dropAfter = row.dropAt(starts);
    FaultServer server([&](const HttpRequest& r) { return answer(pub, state, r); });

    EngineHarness h;
    h.context.parallelReceive = true;
    std::atomic<bool> stop{false};
    h.context.stop = &stop;
    // The run that is to end at the break is stopped during the retry's pause (Cancel).
    h.context.retryPause = [&](std::chrono::milliseconds) {
        if (row.nextRun) {
            stop = true;
        } else if (row.between) {
            row.between(pub, state, h.game.path());
        }
    };
    const JobOutcome first = h.run(server.baseUrl());
    if (row.nextRun) {
        ASSERT_EQ(first, JobOutcome::Interrupted) << h.messages.dump();
        ASSERT_FALSE(keptTemp(h.game.path()).empty()) << "the received part is kept";
        const std::optional<ResumeRecord> record =
            ResumeRecord::parse(readFileBytes(recordPath(h.game.path())));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->etag, "\"v1\"");
        EXPECT_EQ(record->length, static_cast<std::int64_t>(pub.body.size()));
        // The record points at a block's start no later than the break, with its output.
        EXPECT_LE(record->at.bit / 8, state.dropAfter);
        EXPECT_NE(std::find(starts.begin(), starts.end(), record->at.bit / 8), starts.end());
        EXPECT_EQ(readFileBytes(keptTemp(h.game.path())).substr(0, record->at.written),
                  pub.body.substr(0, record->at.written));
        if (row.between) {
            row.between(pub, state, h.game.path());
        }
        stop = false;
        h.messages.boxes.clear();
        h.hashMismatches = 0;
        const std::size_t sentBefore = state.bytesSent;
        const JobOutcome second = h.run(server.baseUrl());
        if (!row.mismatch) {
            EXPECT_EQ(second, JobOutcome::Updated) << h.messages.dump();
        }
        // The summary counts what arrived in this run: the list and the rest, not the kept part.
        EXPECT_EQ(h.summary.bytes, static_cast<std::int64_t>(fs::file_size(pub.dir / "files.xml") +
                                                             state.bytesSent - sentBefore));
    } else {
        EXPECT_EQ(first, JobOutcome::Updated) << h.messages.dump();
    }

    ASSERT_GE(state.rangesAsked.size(), 2u);
    const std::string& lastRange = state.rangesAsked.back();
    EXPECT_EQ(state.rangesAsked.front(), "") << "the first request asks the whole file";
    if (row.resumed) {
        ASSERT_EQ(lastRange.rfind("bytes=", 0), 0u) << lastRange;
        const std::size_t from = std::stoul(lastRange.substr(6));
        EXPECT_NE(std::find(starts.begin(), starts.end(), from), starts.end()) << from;
        EXPECT_LE(from, state.dropAfter);
        EXPECT_EQ(state.ifRanges.back(), "\"v1\"");
    } else {
        EXPECT_EQ(lastRange, "") << "starts over from the first byte";
    }
    if (row.mismatch) {
        EXPECT_EQ(h.hashMismatches, 1) << h.messages.dump();
        EXPECT_FALSE(fs::exists(h.game / "big.pak"));
    } else {
        EXPECT_EQ(md5Hex(readFileBytes(h.game / "big.pak")), md5Hex(pub.body));
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        // The kept bytes count as received: the total bar reaches the whole file, as a fresh
        // transfer's does.
        ASSERT_FALSE(h.display.totalPositions.empty());
        for (const auto& [completed, total] : h.taskbar.values) {
            EXPECT_LE(completed, total);
        }
        EXPECT_EQ(
            *std::max_element(h.display.totalPositions.begin(), h.display.totalPositions.end()),
            static_cast<std::int64_t>(pub.bz2.size()));
    }
    if (row.resumed && !row.mismatch && state.ranges && state.etag == "\"v1\"") {
        // Fewer bytes than two whole answers: only the rest was sent again.
        EXPECT_LT(state.bytesSent, state.dropAfter + pub.bz2.size());
        EXPECT_LT(state.bytesSent, pub.bz2.size() + pub.bz2.size() / 2);
    }
    // Nothing is left behind: no temporary file, no record.
    for (const auto& e : fs::directory_iterator(h.game.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(GameDirectory::isTempName(name)) << name;
        EXPECT_FALSE(ResumeRecord::isRecordName(name)) << name;
    }
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Rows, Resume, ::testing::ValuesIn(rows()), rowName);

}  // namespace

// The record's text round-trips, and anything damaged in it is refused.
TEST(ResumeRecordText, RoundTripsAndRefusesDamage) {
    ResumeRecord record;
    record.target = "big.pak";
    record.temp = ".quarnel-0123456789abcdef.part";
    record.url = "http://127.0.0.1:1/big.pak.bz2";
    record.etag = "\"v1\"";
    record.hash[0] = 0xab;
    record.length = 12345;
    record.at = {800, 900, 0xdeadbeef, '9'};
    const std::string text = record.text();
    const std::optional<ResumeRecord> back = ResumeRecord::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), text);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string damaged = text;
        damaged.replace(damaged.find(from), from.size(), to);
        return damaged;
    };
    const std::vector<std::string> damaged = {
        "",
        text.substr(0, text.size() - 3),                   // cut short
        replaced("quarnel-resume 1", "quarnel-resume 2"),  // another format
        replaced("temp=.quarnel", "temp=../quarnel"),      // not a temporary name
        replaced("etag=\"v1\"", "etag="),                  // no validator
        replaced("bit=800", "bit=32"),                     // before the first block
        replaced("written=900", "written=99999"),          // past the length
        replaced("level=9", "level=x"),
        replaced("md5=ab", "md5=zz"),
        text + "bit=801\n",  // a field twice
    };
    for (const std::string& bad : damaged) {
        EXPECT_FALSE(ResumeRecord::parse(bad)) << bad;
    }
}
