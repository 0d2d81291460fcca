// The next request of a fetch is sent while the answer ahead of it ends, and its answer is held
// until that one is received and finished. What the player sees and what lands on disk stay
// those of requests made in turn: a failure of either names its own file, a failure while the
// first is finished stops what follows, retries and the cap hold for every request.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "engine/EngineHarness.h"
#include "engine/transfer/TransferLimits.h"
#include "support/TestSupport.h"

// Rows are written with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// big0.pak and big1.pak come by a GET each (their size attribute passes the single-request
// threshold), a.txt and b.txt in one batch after them.
struct Game {
    std::string big0 = "big0 " + xorshiftNoise(60000, 21);
    std::string big1 = "big1 " + xorshiftNoise(60000, 22);
    std::string a = "alpha " + xorshiftNoise(20000, 23);
    std::string b = xorshiftNoise(20000, 24);
};

enum class Change { None, Big0Mismatch, Big0Damaged };

struct Row {
    const char* name;
    Change change = Change::None;
    // The answer to the `call`th request (from 0) for that target; nullptr: served whole. The
    // first large file's answer always pauses half-way, so that the next request is sent (and
    // held) while it is still arriving.
    std::function<Reply(const std::string& body, int call)> big1;
    std::function<Reply(const std::string& body, std::size_t firstStream, int call)> batch;
    JobOutcome outcome;
    std::vector<std::chrono::milliseconds> pauses = {};
    // The boxes' "CAPTION: TEXT", each containing these, in this order.
    std::vector<QString> boxes = {};
    std::vector<std::string> present;  // files right on disk afterwards
    std::vector<std::string> absent = {};
    std::vector<std::vector<std::string>> batches = {};  // empty: not checked
    // Connections the server saw: two at most, but for one that broke and was replaced.
    int connections = 2;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const std::vector<std::string> wholeBatch = {"a.txt.bz2", "b.txt.bz2"};

std::vector<Row> rows() {
    return {
        {.name = "both in flight, every file right",
         .outcome = JobOutcome::Updated,
         .present = {"big0.pak", "big1.pak", "a.txt", "b.txt"},
         .batches = {wholeBatch}},
        {.name = "the second answers 500 while the first finishes",
         .big1 = [](const std::string&, int) { return Reply::http(500, "broken\n"); },
         .outcome = JobOutcome::FetchFailed,
         .boxes = {QStringLiteral("HTTP 500")},
         .present = {"big0.pak"},
         .absent = {"big1.pak", "a.txt", "b.txt"}},
        {.name = "the second is dropped while the first finishes, then asked again",
         .big1 =
             [](const std::string& body, int call) {
                 return call == 0 ? Reply::ok(body).after(body.size() / 2, Fault::Close)
                                  : Reply::ok(body);
             },
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .present = {"big0.pak", "big1.pak", "a.txt", "b.txt"},
         .batches = {wholeBatch},
         .connections = 3},
        {.name = "the first's digest fails while the second is in flight",
         .change = Change::Big0Mismatch,
         .outcome = JobOutcome::Updated,
         .boxes = {QStringLiteral("big0.pak: Hashes mismatch!")},
         .present = {"big1.pak", "a.txt", "b.txt"},
         .absent = {"big0.pak"},
         .batches = {wholeBatch}},
        {.name = "the first's stream is damaged: it is named and nothing after it is taken",
         .change = Change::Big0Damaged,
         .outcome = JobOutcome::FetchFailed,
         .boxes = {QStringLiteral("BZ_Error"), QStringLiteral("big0.pak")},
         .present = {},
         .absent = {"big0.pak", "big1.pak", "a.txt", "b.txt"}},
        {.name = "the mismatch of the first, then the second's 500, in that order",
         .change = Change::Big0Mismatch,
         .big1 = [](const std::string&, int) { return Reply::http(500, "broken\n"); },
         .outcome = JobOutcome::FetchFailed,
         .boxes = {QStringLiteral("big0.pak: Hashes mismatch!"), QStringLiteral("HTTP 500")},
         .absent = {"big0.pak", "big1.pak", "a.txt", "b.txt"}},
        // The batch is sent while big1 arrives; it is reset inside its second file (paced, so
        // that the first is whole before the reset drops what the socket holds).
        {.name = "the batch sent ahead breaks: asked again from where it broke",
         .batch =
             [](const std::string& body, std::size_t firstStream, int call) {
                 return call == 0 ? Reply::ok(body)
                                        .after(firstStream + 8192, Fault::Reset)
                                        .slowly(4096, 20ms)
                                  : Reply::ok(body);
             },
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .present = {"big0.pak", "big1.pak", "a.txt", "b.txt"},
         .batches = {wholeBatch, {"b.txt.bz2"}},
         .connections = 3},
    };
}

struct Served {
    explicit Served(Change change) {
        std::vector<ServedFile> files = {
            {.path = "big0.pak", .content = game.big0, .size = 10 << 20},
            {.path = "big1.pak", .content = game.big1, .size = 10 << 20},
            {.path = "a.txt", .content = game.a},
            {.path = "b.txt", .content = game.b},
        };
        if (change == Change::Big0Mismatch) {
            files[0].servedContent = "other " + xorshiftNoise(60000, 25);
        }
        writeServerFolder(dir.path(), files);
        if (change == Change::Big0Damaged) {
            std::string stream = readFileBytes(dir / "big0.pak.bz2");
            stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x10);
            writeFileBytes(dir / "big0.pak.bz2", stream);
        }
    }
    std::string content(const std::string& path) const {
        const std::map<std::string, std::string> all = {
            {"big0.pak", game.big0}, {"big1.pak", game.big1}, {"a.txt", game.a}, {"b.txt", game.b}};
        return all.at(path);
    }
    Game game;
    TempDir dir{"quarnel-served"};
};

class Overlap : public ::testing::TestWithParam<std::tuple<Row, bool>> {};

TEST_P(Overlap, Holds) {
    const Row& row = std::get<0>(GetParam());
    const bool parallel = std::get<1>(GetParam());
    Served served(row.change);
    std::mutex mutex;
    std::map<std::string, int> calls;
    FaultServer server([&](const HttpRequest& r) {
        int call = 0;
        {
            std::lock_guard lock(mutex);
            call = calls[r.method + r.target]++;
        }
        const Reply whole = serveFolder(served.dir.path(), r);
        const std::string& body = whole.body();
        if (r.target == "/big0.pak.bz2") {
            // Half of it, a pause, the rest: the next request leaves meanwhile.
            return Reply::ok(body).after(body.size() / 2, Fault::Stall, 300ms);
        }
        if (r.target == "/big1.pak.bz2" && row.big1) {
            return row.big1(body, call);
        }
        if (r.method == "POST" && row.batch) {
            return row.batch(body, readFileBytes(served.dir / "a.txt.bz2").size(), call);
        }
        return whole;
    });
    EngineHarness h;
    h.context.parallelReceive = parallel;
    std::vector<std::chrono::milliseconds> pauses;
    h.context.retryPause = [&pauses](std::chrono::milliseconds pause) { pauses.push_back(pause); };

    EXPECT_EQ(h.run(server.baseUrl()), row.outcome) << h.messages.dump();
    EXPECT_EQ(pauses, row.pauses);

    // big1's GET left while big0's answer was still arriving: on a connection of its own.
    const std::vector<HttpRequest> requests = server.requests();
    int big0Connection = 0;
    int big1Connection = 0;
    for (const HttpRequest& r : requests) {
        EXPECT_LE(r.connection, row.connections) << r.method << " " << r.target;
        if (r.target == "/big0.pak.bz2") {
            big0Connection = r.connection;
        } else if (r.target == "/big1.pak.bz2" && big1Connection == 0) {
            big1Connection = r.connection;
        }
    }
    EXPECT_NE(big1Connection, 0);
    EXPECT_NE(big1Connection, big0Connection);

    ASSERT_EQ(h.messages.boxes.size(), row.boxes.size()) << h.messages.dump();
    for (std::size_t i = 0; i < row.boxes.size(); ++i) {
        const QString box =
            h.messages.boxes[i].caption + QStringLiteral(": ") + h.messages.boxes[i].text;
        EXPECT_TRUE(box.contains(row.boxes[i])) << box.toStdString();
    }
    for (const std::string& path : row.present) {
        EXPECT_EQ(readFileBytes(h.game / path), served.content(path)) << path;
    }
    for (const std::string& path : row.absent) {
        EXPECT_FALSE(fs::exists(h.game / path)) << path;
    }
    if (!row.batches.empty()) {
        EXPECT_EQ(trafficOf(requests).batches, row.batches);
    }
    // Nothing half-received stays behind (no temporary file, no resume record).
    for (const auto& e : fs::recursive_directory_iterator(h.game.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".quarnel-")) << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(SentAhead, Overlap,
                         ::testing::Combine(::testing::ValuesIn(rows()), ::testing::Bool()));

// Under a cap every request carries the whole of it (only one answer is read at a time), with
// the trickle floor, and the request sent ahead is still the one run.
TEST(OverlapCap, EveryHandleCarriesTheCap) {
    Served served(Change::None);
    FaultServer server([&](const HttpRequest& r) {
        const Reply whole = serveFolder(served.dir.path(), r);
        if (r.target == "/big0.pak.bz2") {
            return Reply::ok(whole.body()).after(whole.body().size() / 2, Fault::Stall, 300ms);
        }
        return whole;
    });
    EngineHarness h;
    h.context.maxReceiveRate = 4 << 20;
    h.context.stallTimeout = 20s;
    std::vector<TransferLimits> asked;
    h.context.limitsApplied = [&asked](const TransferLimits& limits) { asked.push_back(limits); };
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    const TransferLimits capped{.maxRecvSpeed = 4 << 20, .lowSpeedLimit = 1024, .lowSpeedTime = 20};
    // The list, big0, big1 (sent ahead), the batch (sent ahead): one request each.
    EXPECT_EQ(asked, std::vector<TransferLimits>(4, capped));
    EXPECT_EQ(server.requests().size(), 4u);
    for (const char* path : {"big0.pak", "big1.pak", "a.txt", "b.txt"}) {
        EXPECT_EQ(readFileBytes(h.game / path), served.content(path)) << path;
    }
}

}  // namespace

// What loopback's kernel may buffer of one connection that is not read: the most its receive
// buffer grows to, and the sender's.
std::size_t kernelBuffers() {
    std::ifstream limits("/proc/sys/net/ipv4/tcp_rmem");
    std::size_t least = 0, initial = 0, most = 6u << 20;
    limits >> least >> initial >> most;
    return most + (8u << 20);
}
constexpr std::size_t heldInMemory = 28u << 20;

// A server that serves one connection at a time sends the request sent ahead (big1) whole before
// it goes on with the answer being received (big0), and that one is larger than the pipe reads
// into memory: the held answer is dropped, which closes its connection and frees the server, big0
// ends, big1 is asked again in its turn, and nothing more is sent ahead (the batch leaves only
// once big1 is in place).
TEST(OverlapOneAtATime, AHeldAnswerTooLargeToReadOnIsDroppedAndTheJobEnds) {
    Served served(Change::None);
    std::atomic<int> big1Calls{0};
    std::atomic<bool> big1InPlaceAtBatch{false};
    EngineHarness h;
    h.context.stallTimeout = 20s;  // big0's pause is the server's, not a stall
    FaultServer server([&](const HttpRequest& r) {
        const Reply whole = serveFolder(served.dir.path(), r);
        if (r.target == "/big0.pak.bz2") {
            // Half of it, then a pause long enough for big1's request to come (it leaves once
            // big0's length is known), then the rest once big1's answer no longer holds the
            // server.
            return Reply::ok(whole.body()).after(whole.body().size() / 2, Fault::Stall, 3s);
        }
        if (r.target == "/big1.pak.bz2" && big1Calls++ == 0) {
            // Sent while big0 waits, and past what the pipe reads into memory (28 MiB) and what
            // the kernel buffers beside it.
            return Reply::ok(std::string(heldInMemory + kernelBuffers(), 'x')).alone();
        }
        if (r.method == "POST") {
            big1InPlaceAtBatch = fs::exists(h.game / "big1.pak") &&
                                 readFileBytes(h.game / "big1.pak") == served.game.big1;
        }
        return whole;
    });
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    for (const char* path : {"big0.pak", "big1.pak", "a.txt", "b.txt"}) {
        EXPECT_EQ(readFileBytes(h.game / path), served.content(path)) << path;
    }
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_EQ(big1Calls, 2);
    EXPECT_TRUE(big1InPlaceAtBatch) << "the batch was sent ahead of big1's end";

    // The dropped answer's connection carried nothing after it: the client closed it.
    const std::vector<HttpRequest> requests = server.requests();
    int dropped = 0;
    for (const HttpRequest& r : requests) {
        if (dropped != 0) {
            EXPECT_NE(r.connection, dropped) << r.method << " " << r.target;
        } else if (r.target == "/big1.pak.bz2") {
            dropped = r.connection;
        }
    }
    EXPECT_NE(dropped, 0);
    EXPECT_EQ(trafficOf(requests).batches, std::vector<std::vector<std::string>>{wholeBatch});
}

// PHP's built-in server (one process) runs download.php to its end before it sends more of the
// static file before it. Under a cap the batch sent ahead is held and paused, its script blocks
// on a full socket, and the large file waits for the script: the held batch is read on while
// the file is silent, so the script ends and the server goes on. The batch is asked for once and
// nothing is retried; without the read-on the script's write gives up after PHP's time-out and
// the broken batch is asked again after a retry pause.
TEST(OverlapOneAtATime, PhpsBuiltInServerWithACapNeverWaitsForTheHeldBatch) {
    TempDir source("quarnel-source");
    TempDir folder("quarnel-server");
    std::vector<GameFile> files = {{"big.pak", noise(10 << 20, 51)}};
    for (int i = 0; i < 24; ++i) {
        // Past what the kernel buffers of the paused batch on both sides.
        files.push_back({"data/part" + std::to_string(i) + ".bin", noise(512 << 10, 60 + i)});
    }
    writeGameFolder(source.path(), files);
    const RunResult published = publishGame(source.path(), folder.path());
    ASSERT_EQ(published.exitCode, 0) << published.err;
    PhpServer php(folder.path());

    EngineHarness h;
    h.context.maxReceiveRate = 40 << 20;
    std::vector<std::chrono::milliseconds> pauses;
    h.context.retryPause = [&pauses](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    ASSERT_EQ(h.run(php.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    EXPECT_EQ(folderDigests(h.game.path(), {"data.dat"}), folderDigests(source.path()));
    EXPECT_TRUE(pauses.empty()) << pauses.size() << " retries";
    const std::string log = php.log();
    std::size_t posts = 0;
    for (std::size_t at = log.find("POST /download.php"); at != std::string::npos;
         at = log.find("POST /download.php", at + 1)) {
        ++posts;
    }
    EXPECT_EQ(posts, 1u) << log;
}
