// Mirrors: a job given further base addresses leaves a host that refuses connections, breaks
// off, stalls or is busy for the next one at once (no retry pause), takes the list from one and
// the files from any, and shows no box when a mirror could serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "engine/EngineHarness.h"
#include "support/FreePort.h"
#include "support/TestSupport.h"

// Game files are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// big.pak by a GET of its own, then a batch of three small files (b.txt, a.txt, c.txt).
const std::map<std::string, std::string>& published() {
    static const std::map<std::string, std::string> files = {
        {"big.pak", "big " + xorshiftNoise(300000, 3)},
        {"a.txt", "alpha " + xorshiftNoise(200000, 9)},
        {"b.txt", xorshiftNoise(200000, 5)},
        {"c.txt", "gamma"},
    };
    return files;
}

struct Served {
    Served() { writeServerFolderWithLarge(dir.path(), published(), "big.pak"); }
    TempDir dir{"quarnel-mirror-served"};
};

void expectInstalled(const EngineHarness& h) {
    for (const auto& [path, content] : published()) {
        EXPECT_EQ(readFileBytes(h.game / path), content) << path;
    }
    for (const auto& e : fs::directory_iterator(h.game.path())) {
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    }
}

// Runs `h` against `first`: updated, without a box or a retry pause, every file in place.
void expectUpdatedWithoutPause(EngineHarness& h, const std::string& first) {
    std::vector<std::chrono::milliseconds> pauses;
    h.context.retryPause = [&pauses](std::chrono::milliseconds p) { pauses.push_back(p); };
    ASSERT_EQ(h.run(first), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_TRUE(pauses.empty());
    expectInstalled(h);
}

std::string address(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

}  // namespace

// The server's own address refuses connections from the start: the list and every file come
// from the first mirror; a busy second mirror is passed over too.
TEST(Mirrors, DeadOrBusyHostsAreLeftForTheNext) {
    Served served;
    FaultServer busy([](const HttpRequest&) { return Reply::http(503, "busy\n"); });
    FaultServer good([&](const HttpRequest& r) { return serveFolder(served.dir.path(), r); });
    EngineHarness h;
    std::vector<std::chrono::milliseconds> pauses;
    h.context.retryPause = [&pauses](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    h.mirrors = {QString::fromStdString(busy.baseUrl()), QString::fromStdString(good.baseUrl())};

    ASSERT_EQ(h.run(address(freeLoopbackPort())), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_TRUE(pauses.empty());
    expectInstalled(h);
    EXPECT_EQ(busy.requestCount(), 1u);  // the list, once
    const Traffic traffic = trafficOf(good.requests());
    EXPECT_EQ(traffic.gets.front(), "/files.xml");
    EXPECT_EQ(traffic.batches.size(), 1u);

    // With no mirror left the failure names the last one tried.
    EngineHarness alone;
    alone.mirrors = {QString::fromStdString(busy.baseUrl())};
    EXPECT_EQ(alone.run(address(freeLoopbackPort())), JobOutcome::ManifestFailed);
    EXPECT_TRUE(alone.failureDetail.contains(QString::fromStdString(busy.baseUrl())))
        << alone.failureDetail.toStdString();
}

// The server dies while the batch arrives (after the list and big.pak): the rest of the batch
// comes from the mirror, from the entry where it broke, without a pause.
TEST(Mirrors, AServerKilledInTheMiddleIsLeftForTheNext) {
    Served served;
    std::atomic<bool> batchAsked{false};
    auto first = std::make_unique<FaultServer>([&](const HttpRequest& r) {
        Reply reply = serveFolder(served.dir.path(), r);
        if (r.method != "POST") {
            return reply;
        }
        batchAsked = true;
        // b.txt (the batch's first) whole, then silence until the server is gone.
        return Reply::ok(reply.body())
            .after(readFileBytes(served.dir / "b.txt.bz2").size() + 100, Fault::StallForever);
    });
    FaultServer mirror([&](const HttpRequest& r) { return serveFolder(served.dir.path(), r); });
    EngineHarness h;
    h.context.stallTimeout = 30s;  // the kill, not a stall, ends the answer
    std::vector<std::chrono::milliseconds> pauses;
    h.context.retryPause = [&pauses](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    h.mirrors = {QString::fromStdString(mirror.baseUrl())};
    std::thread killer([&] {
        while (!batchAsked) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(300ms);
        first.reset();
    });

    const JobOutcome outcome = h.run(first->baseUrl());
    killer.join();
    ASSERT_EQ(outcome, JobOutcome::Updated) << h.messages.dump() << h.failureDetail.toStdString();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_TRUE(pauses.empty());
    expectInstalled(h);
    const Traffic traffic = trafficOf(mirror.requests());
    EXPECT_TRUE(traffic.gets.empty()) << traffic.gets.front();
    ASSERT_EQ(traffic.batches.size(), 1u);
    EXPECT_EQ(traffic.batches[0], (std::vector<std::string>{"a.txt.bz2", "c.txt.bz2"}));
}

// A server that stalls inside the batch, or answers it busy, is left for the mirror once the
// stall time-out has passed or at once: no retry pause, the rest from the mirror.
TEST(Mirrors, AStallOrABusyAnswerInTheBatchIsLeftForTheNext) {
    struct Case {
        const char* name;
        std::function<Reply(const Served&, const Reply& whole)> batch;
        std::vector<std::string> fromMirror;  // the batch the mirror is asked for
    };
    const std::vector<Case> cases = {
        {"a stall after the batch's first file",
         [](const Served& s, const Reply& whole) {
             return Reply::ok(whole.body())
                 .after(readFileBytes(s.dir / "b.txt.bz2").size() + 100, Fault::StallForever);
         },
         {"a.txt.bz2", "c.txt.bz2"}},
        {"503 for the batch",
         [](const Served&, const Reply&) { return Reply::http(503, "busy\n"); },
         {"b.txt.bz2", "a.txt.bz2", "c.txt.bz2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Served served;
        FaultServer first([&](const HttpRequest& r) {
            const Reply whole = serveFolder(served.dir.path(), r);
            return r.method == "POST" ? c.batch(served, whole) : whole;
        });
        FaultServer mirror([&](const HttpRequest& r) { return serveFolder(served.dir.path(), r); });
        EngineHarness h;
        h.context.stallTimeout = 1s;  // judged from the last byte (libcurl's floor stays)
        h.mirrors = {QString::fromStdString(mirror.baseUrl())};

        expectUpdatedWithoutPause(h, first.baseUrl());
        EXPECT_EQ(trafficOf(mirror.requests()).batches,
                  (std::vector<std::vector<std::string>>{c.fromMirror}));
    }
}

// A host that goes silent in the middle of an answer (its process stopped, say) is left for the
// mirror after the mirror's shorter stall time-out, judged from the last byte; the last address
// keeps the whole stall time-out, so the same silence there is waited out, without a retry.
TEST(Mirrors, ASilentHostIsLeftAfterTheShorterSilenceOnlyWithAMirror) {
    struct Case {
        const char* name;
        bool faulted(const HttpRequest& r) const {
            return batch ? r.method == "POST" : r.target == "/big.pak.bz2";
        }
        bool batch;
        std::size_t silentAfter;  // body bytes sent before the silence
    };
    // The large file by a GET of its own, and the batch after b.txt (its first stream).
    const std::vector<Case> cases = {
        {"the large file half way", false, 150000},
        {"the batch after its first file", true, 0},
    };
    constexpr auto silence = 4s;
    for (const Case& c : cases) {
        for (const bool withMirror : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withMirror ? ", a mirror behind" : ", alone"));
            Served served;
            const std::size_t at =
                c.batch ? readFileBytes(served.dir / "b.txt.bz2").size() + 100 : c.silentAfter;
            FaultServer first([&](const HttpRequest& r) {
                Reply reply = serveFolder(served.dir.path(), r);
                return c.faulted(r) ? Reply::ok(reply.body()).after(at, Fault::Stall, silence)
                                    : reply;
            });
            FaultServer mirror(
                [&](const HttpRequest& r) { return serveFolder(served.dir.path(), r); });
            EngineHarness h;
            h.context.stallTimeout = 30s;
            h.context.mirrorStallTimeout = 1s;
            if (withMirror) {
                h.mirrors = {QString::fromStdString(mirror.baseUrl())};
            }

            expectUpdatedWithoutPause(h, first.baseUrl());
            const Traffic fromMirror = trafficOf(mirror.requests());
            if (!withMirror) {
                EXPECT_EQ(mirror.requestCount(), 0u);
                // The silence was waited out: the faulted request was made once.
                const Traffic fromFirst = trafficOf(first.requests());
                EXPECT_EQ(fromFirst.batches.size(), 1u);
                EXPECT_EQ(std::count(fromFirst.gets.begin(), fromFirst.gets.end(), "/big.pak.bz2"),
                          1);
            } else if (c.batch) {
                // Left after the shorter silence, before the server went on: the rest from the
                // mirror, from the entry where it broke.
                EXPECT_EQ(fromMirror.batches,
                          (std::vector<std::vector<std::string>>{{"a.txt.bz2", "c.txt.bz2"}}));
            } else {
                // The large file from the mirror (from its start), then the batch there too.
                EXPECT_EQ(fromMirror.gets, std::vector<std::string>{"/big.pak.bz2"});
                EXPECT_EQ(fromMirror.batches.size(), 1u);
            }
        }
    }
}
