// Game-file requests that break off are asked again without the player's click: dropped and
// reset connections and stalls, a batch from where it broke, a single file from its start, with
// growing pauses that the test records instead of waiting; error statuses are not retried.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "engine/EngineHarness.h"
#include "engine/transfer/RetryRule.h"
#include "engine/transfer/TransferLimits.h"
#include "support/TestSupport.h"

// Rows are written with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// big.pak comes by a GET of its own (its size attribute passes the single-request threshold);
// b.txt, a.txt and c.txt come in one download.php batch, in that order.
const std::map<std::string, std::string>& published() {
    static const std::map<std::string, std::string> files = {
        {"big.pak", "big " + xorshiftNoise(30000, 3)},
        {"b.txt", xorshiftNoise(20000, 5)},
        {"a.txt", "alpha " + xorshiftNoise(20000, 9)},
        {"c.txt", "gamma"},
    };
    return files;
}

struct Served {
    Served() { writeServerFolderWithLarge(dir.path(), published(), "big.pak"); }
    std::string body(const HttpRequest& r) const { return serveFolder(dir.path(), r).body(); }
    // The length of the first stream of a whole batch (b.txt's).
    std::size_t firstStream() const { return readFileBytes(dir / "b.txt.bz2").size(); }
    TempDir dir{"quarnel-served"};
};

bool isBig(const HttpRequest& r) {
    return r.target == "/big.pak.bz2";
}
bool isBatch(const HttpRequest& r) {
    return r.method == "POST";
}
bool isList(const HttpRequest& r) {
    return r.target == "/files.xml";
}
// A busy server's answer, with a Retry-After when `after` is not empty.
Reply busy(int status, const std::string& after = {}) {
    Reply::Headers headers;
    if (!after.empty()) {
        headers.emplace_back("Retry-After", after);
    }
    return Reply::http(status, "busy\n", headers);
}

struct Row {
    const char* name;
    // The answer to the `call`th request (from 0) of the faulted kind; others are served whole.
    std::function<bool(const HttpRequest&)> faulted;
    std::function<Reply(const Served&, const HttpRequest&, int call)> answer;
    JobOutcome outcome;
    std::vector<std::chrono::milliseconds> pauses;
    int faultedRequests;  // requests of the faulted kind the job made
    // Names the batch requests asked for, one list each (empty: not checked).
    std::vector<std::vector<std::string>> batches = {};
    QString box = {};  // the one box's text contains this (empty: no box)
    std::chrono::seconds stallTimeout = 30s;
    QString status = {};  // a status line shown on the way (empty: not checked)
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const std::vector<std::string> wholeBatch = {"b.txt.bz2", "a.txt.bz2", "c.txt.bz2"};

std::vector<Row> rows() {
    const auto bigNTimes = [](int n, Fault fault) {
        return [n, fault](const Served& s, const HttpRequest& r, int call) {
            const std::string body = s.body(r);
            return call < n ? Reply::ok(body).after(body.size() / 3, fault) : Reply::ok(body);
        };
    };
    return {
        {.name = "single file: dropped once, then whole",
         .faulted = isBig,
         .answer = bigNTimes(1, Fault::Close),
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .faultedRequests = 2},
        {.name = "single file: reset once, then whole",
         .faulted = isBig,
         .answer = bigNTimes(1, Fault::Reset),
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .faultedRequests = 2},
        {.name = "single file: dropped four times (three retries, then today's failure)",
         .faulted = isBig,
         .answer = bigNTimes(4, Fault::Reset),
         .outcome = JobOutcome::FetchFailed,
         .pauses = {1000ms, 2000ms, 4000ms},
         .faultedRequests = 4,
         .box = QStringLiteral("The download of big.pak broke off (")},
        {.name = "single file: dropped three times, the last retry succeeds",
         .faulted = isBig,
         .answer = bigNTimes(3, Fault::Close),
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms, 2000ms, 4000ms},
         .faultedRequests = 4},
        {.name = "single file: a stall, then whole",
         .faulted = isBig,
         .answer = bigNTimes(1, Fault::StallForever),
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .faultedRequests = 2,
         .stallTimeout = 1s},
        // A server that sends just enough never to be silent, far under the floor.
        {.name = "single file: trickles under the floor once, then whole",
         .faulted = isBig,
         .answer =
             [](const Served& s, const HttpRequest& r, int call) {
                 const std::string body = s.body(r);
                 return call == 0 ? Reply::ok(body).slowly(100, 200ms) : Reply::ok(body);
             },
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .faultedRequests = 2,
         .stallTimeout = 2s},
        {.name = "batch: trickles under the floor once, then whole",
         .faulted = isBatch,
         .answer =
             [](const Served& s, const HttpRequest& r, int call) {
                 const std::string body = s.body(r);
                 return call == 0 ? Reply::ok(body).slowly(50, 200ms) : Reply::ok(body);
             },
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .faultedRequests = 2,
         .batches = {wholeBatch, wholeBatch},
         .stallTimeout = 2s},
        {.name = "single file: 404 is not retried",
         .faulted = isBig,
         .answer = [](const Served&, const HttpRequest&, int) { return Reply::notFound(); },
         .outcome = JobOutcome::FetchFailed,
         .pauses = {},
         .faultedRequests = 1,
         .box = QStringLiteral("HTTP 404")},
        {.name = "batch: reset inside its second file, the retry asks only the rest",
         .faulted = isBatch,
         .answer =
             [](const Served& s, const HttpRequest& r, int call) {
                 const std::string body = s.body(r);
                 // Paced, and well inside a.txt, so that the client has read b.txt before the
                 // reset (a reset drops what the receiving socket still holds).
                 return call == 0 ? Reply::ok(body)
                                        .after(s.firstStream() + 8192, Fault::Reset)
                                        .slowly(4096, 20ms)
                                  : Reply::ok(body);
             },
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .faultedRequests = 2,
         .batches = {wholeBatch, {"a.txt.bz2", "c.txt.bz2"}}},
        {.name = "batch: dropped inside its first file four times",
         .faulted = isBatch,
         .answer =
             [](const Served& s, const HttpRequest& r, int) {
                 const std::string body = s.body(r);
                 return Reply::ok(body).after(100, Fault::Close);
             },
         .outcome = JobOutcome::FetchFailed,
         .pauses = {1000ms, 2000ms, 4000ms},
         .faultedRequests = 4,
         .batches = {wholeBatch, wholeBatch, wholeBatch, wholeBatch},
         .box = QStringLiteral(" broke off (")},
        {.name = "batch: a stall after its first file, then the rest",
         .faulted = isBatch,
         .answer =
             [](const Served& s, const HttpRequest& r, int call) {
                 const std::string body = s.body(r);
                 return call == 0 ? Reply::ok(body).after(s.firstStream(), Fault::StallForever)
                                  : Reply::ok(body);
             },
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .faultedRequests = 2,
         .batches = {wholeBatch, {"a.txt.bz2", "c.txt.bz2"}},
         .stallTimeout = 1s},
        // A busy server (502, 503, 504) is asked again like a stall, after at least its
        // Retry-After (at most 30 s), and the player is told.
        {.name = "batch: 503 once, then whole",
         .faulted = isBatch,
         .answer = [](const Served& s, const HttpRequest& r,
                      int call) { return call == 0 ? busy(503) : Reply::ok(s.body(r)); },
         .outcome = JobOutcome::Updated,
         .pauses = {1000ms},
         .faultedRequests = 2,
         .batches = {wholeBatch, wholeBatch},
         .status = QStringLiteral("The update server is busy, retrying in 1 s, try 2 of 4")},
        {.name = "batch: 502 with Retry-After 3, then whole",
         .faulted = isBatch,
         .answer = [](const Served& s, const HttpRequest& r,
                      int call) { return call == 0 ? busy(502, "3") : Reply::ok(s.body(r)); },
         .outcome = JobOutcome::Updated,
         .pauses = {3000ms},
         .faultedRequests = 2,
         .batches = {wholeBatch, wholeBatch}},
        {.name = "single file: 504 four times (three retries, then the failure)",
         .faulted = isBig,
         .answer = [](const Served&, const HttpRequest&, int) { return busy(504); },
         .outcome = JobOutcome::FetchFailed,
         .pauses = {1000ms, 2000ms, 4000ms},
         .faultedRequests = 4,
         .box = QStringLiteral("HTTP 504"),
         .status = QStringLiteral("The update server is busy, retrying in 4 s, try 4 of 4")},
        {.name = "single file: 503 with Retry-After 120 waits 30 s, then whole",
         .faulted = isBig,
         .answer = [](const Served& s, const HttpRequest& r,
                      int call) { return call == 0 ? busy(503, "120") : Reply::ok(s.body(r)); },
         .outcome = JobOutcome::Updated,
         .pauses = {30000ms},
         .faultedRequests = 2},
        {.name = "files.xml: 503 with Retry-After 2, then the list",
         .faulted = isList,
         .answer = [](const Served& s, const HttpRequest& r,
                      int call) { return call == 0 ? busy(503, "2") : Reply::ok(s.body(r)); },
         .outcome = JobOutcome::Updated,
         .pauses = {2000ms},
         .faultedRequests = 2},
        // Longer than a window should stay busy: the failed list download of a server that is
        // down, at once (a 503 without Retry-After is in the fault table).
        {.name = "files.xml: 503 with Retry-After 31 is not waited for",
         .faulted = isList,
         .answer = [](const Served&, const HttpRequest&, int) { return busy(503, "31"); },
         .outcome = JobOutcome::ManifestFailed,
         .pauses = {},
         .faultedRequests = 1,
         .box = QStringLiteral("HTTP 503")},
    };
}

class Retries : public ::testing::TestWithParam<std::tuple<Row, bool>> {};

TEST_P(Retries, Hold) {
    // Named, not a structured binding: lambdas below use them.
    const Row& row = std::get<0>(GetParam());
    const bool parallel = std::get<1>(GetParam());
    Served served;
    std::atomic<int> calls{0};
    FaultServer server([&](const HttpRequest& r) {
        return row.faulted(r) ? row.answer(served, r, calls++) : serveFolder(served.dir.path(), r);
    });
    EngineHarness h;
    h.context.parallelReceive = parallel;
    h.context.stallTimeout = row.stallTimeout;
    std::vector<std::chrono::milliseconds> pauses;
    h.context.retryPause = [&pauses](std::chrono::milliseconds pause) { pauses.push_back(pause); };

    EXPECT_EQ(h.run(server.baseUrl()), row.outcome) << h.messages.dump();
    EXPECT_EQ(pauses, row.pauses);
    // Each pause is told on the status line, in turn, before it.
    qsizetype at = 0;
    for (std::size_t i = 0; i < row.pauses.size(); ++i) {
        const QString told = QStringLiteral(", retrying in %1 s, try %2 of 4")
                                 .arg(row.pauses[i].count() / 1000)
                                 .arg(i + 2);
        while (at < h.display.statuses.size() && !h.display.statuses[at].endsWith(told)) {
            ++at;
        }
        EXPECT_LT(at, h.display.statuses.size()) << told.toStdString();
    }
    EXPECT_EQ(calls.load(), row.faultedRequests);
    if (!row.batches.empty()) {
        EXPECT_EQ(trafficOf(server.requests()).batches, row.batches);
    }
    if (row.box.isEmpty()) {
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    } else {
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_TRUE(h.messages.boxes[0].text.contains(row.box)) << h.messages.dump();
    }
    if (row.outcome == JobOutcome::Updated) {
        for (const auto& [path, content] : published()) {
            EXPECT_EQ(readFileBytes(h.game / path), content) << path;
        }
    }
    if (!row.status.isEmpty()) {
        EXPECT_TRUE(h.display.statuses.contains(row.status))
            << h.display.statuses.join('\n').toStdString();
    }
    // Nothing half-received is left behind.
    for (const auto& e : fs::directory_iterator(h.game.path())) {
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    }
}

std::string rowName(const ::testing::TestParamInfo<std::tuple<Row, bool>>& info) {
    std::string name = std::get<0>(info.param).name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return std::to_string(info.index) + "_" + name + (std::get<1>(info.param) ? "_parallel" : "");
}

INSTANTIATE_TEST_SUITE_P(Rows, Retries,
                         ::testing::Combine(::testing::ValuesIn(rows()), ::testing::Bool()),
                         rowName);

}  // namespace

// Ctrl-C or Cancel during a pause ends the job at once: no further request, no box.
// A server that goes silent is told at once: the status says it is not answering until bytes
// come again (then the file's line is back), and a stall that ends in a retry says so.
TEST(Silence, IsToldOnTheStatusLineUntilBytesComeAgain) {
    for (const bool endless : {false, true}) {
        SCOPED_TRACE(endless ? "silent until the stall time-out" : "silent for a while");
        Served served;
        std::atomic<int> calls{0};
        FaultServer server([&](const HttpRequest& r) {
            if (!isBig(r)) {
                return serveFolder(served.dir.path(), r);
            }
            const std::string body = served.body(r);
            if (calls++ > 0) {
                return Reply::ok(body);
            }
            return endless ? Reply::ok(body).after(body.size() / 3, Fault::StallForever)
                           : Reply::ok(body).after(body.size() / 3, Fault::Stall, 1500ms);
        });
        EngineHarness h;
        h.context.silenceNotice = 300ms;
        h.context.stallTimeout = endless ? 2s : 30s;
        h.context.retryPause = [](std::chrono::milliseconds) {};
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        const QStringList& lines = h.display.statuses;
        const qsizetype silent =
            lines.indexOf(QStringLiteral("The update server is not answering"));
        ASSERT_GE(silent, 1) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines[silent - 1], QStringLiteral("Downloading big.pak"));
        // The file's line comes back when the answer goes on or ends; the retry's follows.
        ASSERT_LT(silent + 2, lines.size());
        EXPECT_EQ(lines[silent + 1], QStringLiteral("Downloading big.pak"));
        if (endless) {
            EXPECT_EQ(lines[silent + 2], QStringLiteral("The update server is not answering, "
                                                        "retrying in 1 s, try 2 of 4"))
                << lines.join(u'|').toStdString();
        }
        EXPECT_EQ(lines.count(QStringLiteral("The update server is not answering")), 1);
        EXPECT_EQ(lines.back(), QStringLiteral("You may start the game"));
    }
}

TEST(RetryPause, AStopDuringThePauseEndsTheJob) {
    Served served;
    FaultServer server([&](const HttpRequest& r) {
        const std::string body = serveFolder(served.dir.path(), r).body();
        return isBig(r) ? Reply::ok(body).after(100, Fault::Reset)
                        : serveFolder(served.dir.path(), r);
    });
    std::atomic<bool> stop{false};
    EngineHarness h;
    h.context.stop = &stop;
    int paused = 0;
    h.context.retryPause = [&](std::chrono::milliseconds) {
        ++paused;
        stop = true;
    };
    EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::Interrupted);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(trafficOf(server.requests()).gets,
              (std::vector<std::string>{"/files.xml", "/big.pak.bz2"}));
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
}

// The real pause ends as soon as the stop flag is set, however long it was to be.
TEST(RetryPause, TheRealWaitEndsAtAStop) {
    std::atomic<bool> stop{false};
    EngineContext context;
    context.stop = &stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    RetryRule rule;
    EXPECT_FALSE(rule.again(context)) << "a stop during the pause means no retry";
    stopper.join();
    waitUnlessStopped(context, std::chrono::hours(1));  // returns: the flag is set
    EXPECT_EQ(RetryRule::pauseBefore(1), 1000ms);
    EXPECT_EQ(RetryRule::pauseBefore(3), 4000ms);
}

// The bandwidth cap reaches the list's request and every game-file request, with the trickle
// floor.
TEST(RateCap, EveryGameFileRequestAsksLibcurlForTheCap) {
    Served served;
    FaultServer server([&](const HttpRequest& r) { return serveFolder(served.dir.path(), r); });
    EngineHarness h;
    h.context.maxReceiveRate = 500 * 1024;
    h.context.stallTimeout = 20s;
    std::vector<TransferLimits> asked;
    h.context.limitsApplied = [&asked](const TransferLimits& limits) { asked.push_back(limits); };
    EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    const TransferLimits capped{
        .maxRecvSpeed = 500 * 1024, .lowSpeedLimit = 1024, .lowSpeedTime = 20};
    // The list, big.pak, then the batch.
    EXPECT_EQ(asked, (std::vector<TransferLimits>{capped, capped, capped}));
}
