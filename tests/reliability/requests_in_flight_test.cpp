// Many requests in flight through one RequestPipe: real nginx over HTTP/1.1 (several kept-alive
// connections) and over HTTPS with HTTP/2 (streams on one connection, also with nginx ending
// connections after a few requests), and the fault server. Answers reach their write callbacks
// one after the other in the order the requests are run, whatever order they arrive in; a
// request ahead that fails is that request's failure, found in its turn; one the server closed
// unanswered is sent again; the held answers stay within their memory bound (by the pipe's
// counter); a stop ends a job with many requests in flight. And a whole install from a static
// nginx over HTTP/2.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineHarness.h"
#include "engine/transfer/RequestPipe.h"
#include "reliability/NginxServer.h"
#include "reliability/TestAuthority.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

// Game files are described with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// `count` files f0 ... of a few hundred bytes to a few KB, every tenth 100 KB (held paused past
// its read-ahead when that is smaller).
std::vector<std::string> writeFiles(const fs::path& dir, int count) {
    std::vector<std::string> bodies;
    for (int i = 0; i < count; ++i) {
        const std::size_t size =
            i % 10 == 0 ? 100000 : 200 + static_cast<std::size_t>(i) * 37 % 3000;
        bodies.push_back("file " + std::to_string(i) + " " +
                         xorshiftNoise(size, static_cast<std::uint32_t>(i + 1)));
        writeFileBytes(dir / ("f" + std::to_string(i)), bodies.back());
    }
    return bodies;
}

// Fetches urls[0..n) through one pipe the way the fetch step does: each run in turn, and near
// each answer's end the requests up to `depth` after it sent ahead.
struct PipeFetch {
    struct Sink {
        PipeFetch* fetch = nullptr;
        std::size_t index = 0;
    };

    PipeFetch(std::vector<std::string> urls, std::string caFile = {})
        : urls_(std::move(urls)), caFile_(std::move(caFile)) {
        handles.resize(urls_.size());
        bodies.resize(urls_.size());
        results.assign(urls_.size(), CURLE_OK);
        sinks.resize(urls_.size());
        for (std::size_t i = 0; i < urls_.size(); ++i) {
            sinks[i] = Sink{this, i};
        }
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        Sink& sink = *static_cast<Sink*>(user);
        if (sink.fetch->running != sink.index) {
            sink.fetch->outOfTurn = true;
        }
        sink.fetch->bodies[sink.index].append(data, size * count);
        return size * count;
    }
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
    }

    CURL* prepare(std::size_t i) {
        handles[i].reset(curl_easy_init());
        CURL* h = handles[i].get();
        curl_easy_setopt(h, CURLOPT_URL, urls_[i].c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        if (!caFile_.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
        }
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &PipeFetch::onData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sinks[i]);
        if (stop) {
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &PipeFetch::onProgress);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, stop);
        }
        return h;
    }

    // Runs every request in turn; stops after the first failure when `untilFailure`.
    void run(std::size_t depth, std::size_t readAhead = 4u << 20) {
        std::size_t sent = 0;
        const auto sendUpTo = [&](std::size_t upTo) {
            mostInFlight = std::max(mostInFlight, pipe.inFlight());
            while (sent < std::min(upTo, urls_.size()) && pipe.sendsAhead()) {
                ASSERT_TRUE(pipe.send(prepare(sent), &PipeFetch::onData, &sinks[sent], readAhead));
                ++sent;
            }
            mostInFlight = std::max(mostInFlight, pipe.inFlight());
        };
        for (std::size_t i = 0; i < urls_.size(); ++i) {
            if (sent == i) {
                prepare(i);  // made in its turn: run() sends it
                ++sent;
            }
            running = i;
            results[i] = pipe.run(handles[i].get(), &PipeFetch::onData, &sinks[i], 0,
                                  [&, i] { sendUpTo(i + 1 + depth); });
            long made = 0;
            curl_easy_getinfo(handles[i].get(), CURLINFO_NUM_CONNECTS, &made);
            connections += made;
            if (stop && stop->load()) {
                for (std::size_t k = i + 1; k < sent; ++k) {
                    pipe.withdraw(handles[k].get());
                }
                return;
            }
        }
    }

    RequestPipe pipe;
    std::vector<CurlHandle> handles;
    std::vector<std::string> bodies;
    std::vector<CURLcode> results;
    std::vector<Sink> sinks;
    std::atomic<std::size_t> running{static_cast<std::size_t>(-1)};
    bool outOfTurn = false;
    long connections = 0;
    std::size_t mostInFlight = 0;
    const std::atomic<bool>* stop = nullptr;

  private:
    std::vector<std::string> urls_;
    std::string caFile_;
};

std::vector<std::string> urlsOf(const std::string& base, int count) {
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i) {
        urls.push_back(base + "f" + std::to_string(i));
    }
    return urls;
}

class InFlight : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!NginxServer::available()) {
            return;
        }
        pki = std::make_unique<TempDir>("quarnel-inflight-pki");
        authority = std::make_unique<TestAuthority>(pki->path(), "Quarnel Test CA");
        leaf = std::make_unique<TestAuthority::Leaf>(
            authority->issue("inflight", "IP:127.0.0.1", TestAuthority::Validity::Current));
    }
    static void TearDownTestSuite() {
        leaf.reset();
        authority.reset();
        pki.reset();
    }
    void requireNginx() {
        if (!NginxServer::available()) {
            GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs nginx-light)";
        }
    }

    static std::unique_ptr<TempDir> pki;
    static std::unique_ptr<TestAuthority> authority;
    static std::unique_ptr<TestAuthority::Leaf> leaf;
};

std::unique_ptr<TempDir> InFlight::pki;
std::unique_ptr<TestAuthority> InFlight::authority;
std::unique_ptr<TestAuthority::Leaf> InFlight::leaf;

}  // namespace

TEST_F(InFlight, AnswersComeInTheirTurnOverNginx) {
    requireNginx();
    TempDir dir{"quarnel-inflight-served"};
    const int count = 300;
    const std::vector<std::string> bodies = writeFiles(dir.path(), count);
    struct Case {
        const char* name;
        bool http2;
        int keepaliveRequests;
        long leastConnections;
        long mostConnections;
    };
    const Case cases[] = {
        {"HTTP/1.1", false, 0, 2, RequestPipe::maxConnections},
        {"HTTP/2 over TLS", true, 0, 1, 1},
        // nginx ends each connection after 40 requests (a GOAWAY with requests in flight).
        {"HTTP/2, a connection ends every 40 requests", true, 40, count / 40,
         count / 40 + RequestPipe::maxConnections + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<NginxServer> nginx;
        std::string caFile;
        if (c.http2) {
            nginx = std::make_unique<NginxServer>(dir.path(), leaf->certificate, leaf->key, 0, true,
                                                  c.keepaliveRequests);
            caFile = authority->certificate().string();
        } else {
            nginx = std::make_unique<NginxServer>(dir.path());
        }
        PipeFetch fetch(urlsOf(nginx->baseUrl(), count), caFile);
        fetch.run(64);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(fetch.results[i], CURLE_OK) << "f" << i << "\n" << nginx->log();
            ASSERT_EQ(fetch.bodies[i], bodies[i]) << "f" << i;
        }
        EXPECT_FALSE(fetch.outOfTurn) << "an answer reached its callback before its turn";
        EXPECT_GE(fetch.mostInFlight, 32u);
        EXPECT_GE(fetch.connections, c.leastConnections);
        EXPECT_LE(fetch.connections, c.mostConnections);
        EXPECT_EQ(fetch.pipe.inFlight(), 0u);
        EXPECT_LE(fetch.pipe.heldPeak(), fetch.pipe.heldLimit());
    }
}

TEST_F(InFlight, AFailureAheadIsThatRequestsInItsTurn) {
    TempDir dir{"quarnel-inflight-served"};
    const int count = 40;
    const std::vector<std::string> bodies = writeFiles(dir.path(), count);
    std::map<std::string, int> asked;
    FaultServer server([&](const HttpRequest& r) {
        const std::string name = r.path().substr(1);
        const int times = ++asked[name];
        if (name == "f3") {
            // Received slowly while the requests after it are answered and held.
            return Reply::ok(bodies[3]).slowly(8192, std::chrono::milliseconds(10));
        }
        if (name == "f6") {
            return Reply::http(500, "Internal Server Error\n");
        }
        if (name == "f8" && times == 1) {
            return Reply::raw("");  // closed unanswered once: sent again
        }
        if (name == "f11") {
            return Reply::raw("");  // closed unanswered every time
        }
        if (name == "f15") {
            return Reply::ok(bodies[15]).after(500, Fault::Reset);  // breaks off mid-answer
        }
        return serveFolder(dir.path(), r);
    });
    PipeFetch fetch(urlsOf(server.baseUrl(), count));
    fetch.run(16);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("f" + std::to_string(i));
        if (i == 6) {
            EXPECT_EQ(fetch.results[i], CURLE_HTTP_RETURNED_ERROR);
            EXPECT_TRUE(fetch.bodies[i].empty());
        } else if (i == 11) {
            EXPECT_NE(fetch.results[i], CURLE_OK);
            EXPECT_GE(asked["f11"], 2);
        } else if (i == 15) {
            EXPECT_NE(fetch.results[i], CURLE_OK);
            EXPECT_EQ(fetch.bodies[i], bodies[15].substr(0, fetch.bodies[i].size()));
            EXPECT_EQ(asked["f15"], 1) << "an answer that began is not asked for again";
        } else {
            EXPECT_EQ(fetch.results[i], CURLE_OK);
            EXPECT_EQ(fetch.bodies[i], bodies[i]);
        }
    }
    EXPECT_EQ(asked["f8"], 2);
    EXPECT_FALSE(fetch.outOfTurn);
    EXPECT_EQ(fetch.pipe.inFlight(), 0u);
}

TEST_F(InFlight, HeldAnswersStayWithinTheirBound) {
    TempDir dir{"quarnel-inflight-served"};
    const int count = 60;
    const std::vector<std::string> bodies = writeFiles(dir.path(), count);
    FaultServer server([&](const HttpRequest& r) {
        if (r.path() == "/f0") {
            // Every answer after it arrives meanwhile (never silent for long: a silence would
            // have the next answer read on, as for a server that serves one at a time).
            return Reply::ok(bodies[0]).slowly(1000, std::chrono::milliseconds(4));
        }
        return serveFolder(dir.path(), r);
    });
    std::size_t behindFirst = 0;
    for (int i = 1; i < count; ++i) {
        behindFirst += bodies[i].size();
    }
    struct Case {
        std::size_t limit;
        std::size_t readAhead;
    };
    // All held answers together within 48 KiB; each of them within 8 KiB; and 2 MiB, which every
    // answer fits.
    for (const Case c :
         {Case{48u << 10, 4u << 20}, Case{4u << 20, 8u << 10}, Case{2u << 20, 4u << 20}}) {
        SCOPED_TRACE(c.limit);
        PipeFetch fetch(urlsOf(server.baseUrl(), count));
        fetch.pipe.setHeldLimit(c.limit);
        fetch.run(count, c.readAhead);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(fetch.results[i], CURLE_OK) << "f" << i;
            ASSERT_EQ(fetch.bodies[i], bodies[i]) << "f" << i;
        }
        EXPECT_FALSE(fetch.outOfTurn);
        // Beyond the bound only what was read on while the answer in turn was silent (a request
        // that just went out waits a round trip, and a loaded machine leaves the slow answer
        // silent now and then): answers held ahead never pass it of their own.
        EXPECT_LE(fetch.pipe.heldPeak(), c.limit + fetch.pipe.readOnBytes());
        EXPECT_GT(fetch.pipe.heldPeak(), std::min({c.limit, c.readAhead, behindFirst}) / 2)
            << "the answers behind the first were held";
    }
}

TEST_F(InFlight, AStopEndsEveryRequestInFlight) {
    TempDir dir{"quarnel-inflight-served"};
    const int count = 80;
    const std::vector<std::string> bodies = writeFiles(dir.path(), count);
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    FaultServer server([&](const HttpRequest& r) {
        // f0 to f9 answered; the rest never (those beyond the connections wait in the pipe).
        if (std::stoi(r.path().substr(2)) >= 10) {
            ++asked;
            return Reply::ok("never").delayFirst(std::chrono::milliseconds(-1));
        }
        return serveFolder(dir.path(), r);
    });
    PipeFetch fetch(urlsOf(server.baseUrl(), count));
    fetch.stop = &stop;
    // Cancel (from another thread, as the window does) once f10 is run and four requests wait
    // on the server.
    std::thread canceller([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((asked.load() < 4 || fetch.running.load() != 10) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop = true;
    });
    fetch.run(64);
    canceller.join();
    EXPECT_TRUE(stop.load());
    EXPECT_GE(fetch.mostInFlight, 40u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(fetch.results[i], CURLE_OK) << "f" << i;
    }
    EXPECT_EQ(fetch.results[10], CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(fetch.pipe.inFlight(), 0u);
    EXPECT_FALSE(fetch.outOfTurn);
}

// A job against a static host over HTTP/2 whose connections end every 100 requests: every small
// file by its own GET, many in flight, installed without a box; and a Cancel while they are in
// flight ends the job as interrupted with nothing half-written.
TEST_F(InFlight, InstallsFromAStaticHostOverHttp2) {
    requireNginx();
    TempDir dir{"quarnel-inflight-served"};
    std::vector<ServedFile> files;
    for (int i = 0; i < 1500; ++i) {
        files.push_back({.path = "Data/f" + std::to_string(i) + ".txt",
                         .content = "file " + std::to_string(i) + " " +
                                    xorshiftNoise(static_cast<std::size_t>(i % 7) * 300,
                                                  static_cast<std::uint32_t>(i + 1))});
    }
    writeServerFolder(dir.path(), files);
    NginxServer nginx(dir.path(), leaf->certificate, leaf->key, 0, true, 100);
    EngineHarness h;
    h.context.caFile = QString::fromStdString(authority->certificate().string());
    h.context.parallelReceive = true;
    ASSERT_EQ(h.run(nginx.baseUrl()), JobOutcome::Updated)
        << h.messages.dump() << h.failureDetail.toStdString() << nginx.log();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    for (const ServedFile& f : files) {
        ASSERT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
    }

    EngineHarness stopped;
    stopped.context.caFile = h.context.caFile;
    stopped.context.parallelReceive = true;
    std::atomic<bool> stop{false};
    stopped.context.stop = &stop;
    // Cancel (from another thread, as the window does) once 300 files are in place.
    std::atomic<bool> ended{false};
    std::thread canceller([&] {
        const fs::path data = stopped.game.path() / "Data";
        while (!ended.load()) {
            std::error_code ec;
            int n = 0;
            for (auto it = fs::directory_iterator(data, ec); !ec && it != fs::directory_iterator();
                 it.increment(ec)) {
                ++n;
            }
            if (n >= 300) {
                stop = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const JobOutcome outcome = stopped.run(nginx.baseUrl());
    ended = true;
    canceller.join();
    ASSERT_TRUE(stop.load()) << "the job ended before the stop";
    EXPECT_EQ(outcome, JobOutcome::Interrupted) << stopped.messages.dump();
    // Nothing half-written: every file in place is whole, no temporary file is left.
    std::map<std::string, std::string> content;
    for (const ServedFile& f : files) {
        content[f.path] = f.content;
    }
    int inPlace = 0;
    for (const auto& entry : fs::directory_iterator(stopped.game.path() / "Data")) {
        const std::string name = "Data/" + entry.path().filename().string();
        ASSERT_TRUE(content.count(name)) << "left behind: " << name;
        EXPECT_EQ(readFileBytes(entry.path()), content[name]) << name;
        ++inPlace;
    }
    EXPECT_LT(inPlace, 1500);
}

// An update of an installed folder whose list changed: the patch list is asked for together with
// the list, before any of its answer (held back three seconds before its first byte, or before its
// last bytes) has come. An unchanged list after that (a 304) ends the job with nothing fetched.
TEST_F(InFlight, ThePatchListIsAskedForWithTheList) {
    for (const bool beforeFirstByte : {true, false}) {
        SCOPED_TRACE(beforeFirstByte ? "held before its first byte" : "held before its last bytes");
        TempDir dir{"quarnel-inflight-served"};
        std::vector<ServedFile> files = {{.path = "a.txt", .content = "one"},
                                         {.path = "b.txt", .content = "two"}};
        writeServerFolder(dir.path(), files);
        std::string modified = "Sat, 02 Jan 2027 10:00:00 GMT";
        bool holdList = false;
        using Clock = std::chrono::steady_clock;
        std::mutex lock;
        Clock::time_point listAsked{};
        Clock::time_point patchListAsked{};
        FaultServer server([&](const HttpRequest& r) {
            if (r.path() == "/files.xml") {
                const std::string body = readFileBytes(dir / "files.xml");
                const bool unchanged = r.header("If-Modified-Since") == modified;
                Reply reply = unchanged ? Reply::http(304, "", {{"Last-Modified", modified}})
                                        : Reply::http(200, body, {{"Last-Modified", modified}});
                if (holdList && !unchanged) {
                    if (beforeFirstByte) {
                        reply.delayFirst(std::chrono::milliseconds(3000));
                    } else {
                        reply.after(body.size() - 10, Fault::Stall,
                                    std::chrono::milliseconds(3000));
                    }
                }
                std::lock_guard held(lock);
                listAsked = Clock::now();
                return reply;
            }
            if (r.path() == "/patches.xml") {
                std::lock_guard held(lock);
                patchListAsked = Clock::now();
            }
            return serveFolder(dir.path(), r);
        });
        EngineHarness h;
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();

        files[1].content = "two, changed";
        files[1].stamp = 2.0;
        writeServerFolder(dir.path(), files);
        modified = "Sun, 03 Jan 2027 10:00:00 GMT";
        holdList = true;
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        EXPECT_EQ(readFileBytes(h.game / "b.txt"), "two, changed");
        {
            std::lock_guard held(lock);
            ASSERT_NE(patchListAsked, Clock::time_point{}) << "the patch list was asked for";
            EXPECT_LT(patchListAsked - listAsked, std::chrono::milliseconds(2500))
                << "asked for after the list's answer had begun";
        }

        server.clearRequests();
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        EXPECT_EQ(h.summary.toFetch, 0u);
        EXPECT_EQ(readFileBytes(h.game / "b.txt"), "two, changed");
    }
}
