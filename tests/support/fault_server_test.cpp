// The fault server's scripted faults, seen from libcurl (the client the engine uses).
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "support/TestSupport.h"

using namespace quarnel::test;
using namespace std::chrono_literals;

namespace {

// The body keeps whatever arrived, even when code reports a failure.
struct Fetch {
    CURLcode code = CURLE_OK;
    std::string body;
};

// Returning anything other than the number of bytes offered would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

using Easy = std::unique_ptr<CURL, void (*)(CURL*)>;
// A handle keeps its connection open between transfers, so tests that check reuse pass one handle
// to perform() twice.
Easy newEasy() {
    return Easy(curl_easy_init(), curl_easy_cleanup);
}

Fetch perform(CURL* h, const std::string& url, const std::string* postFields = nullptr) {
    Fetch f;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.body);
    if (postFields) {
        // curl does not copy these bytes, so the caller's string must outlive the transfer. Its
        // length is taken from the terminating null, so binary data has to be escaped first.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, postFields->c_str());
    } else {
        // Options stay on the handle; this turns one that has just posted back to GET.
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    f.code = curl_easy_perform(h);
    return f;
}

Fetch get(const std::string& url) {
    auto h = newEasy();
    return perform(h.get(), url);
}

// The first term repeats every 256 bytes; the second shifts it by one every 251. Byte 0 is 0 but
// byte 256 is 1, so a block delivered at the wrong offset shows up.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    }
    return s;
}

}  // namespace

TEST(FaultServer, RecordsRequestsAndKeepsConnectionsOpen) {
    FaultServer server([](const HttpRequest& r) { return Reply::ok("you asked for " + r.path()); });
    auto h = newEasy();
    Fetch a = perform(h.get(), server.baseUrl() + "a%20b.txt.bz2");
    std::string fields = "x=1&y=two+words%21";
    Fetch b = perform(h.get(), server.baseUrl() + "download.php", &fields);
    ASSERT_EQ(a.code, CURLE_OK);
    ASSERT_EQ(b.code, CURLE_OK);
    // path() is percent-decoded, while target below keeps the request's own spelling.
    EXPECT_EQ(a.body, "you asked for /a b.txt.bz2");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/a%20b.txt.bz2");
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].body, fields);
    // Form decoding turns '+' into a space and %21 into '!'.
    EXPECT_EQ(reqs[1].formField("y"), "two words!");
    EXPECT_EQ(reqs[1].header("content-type"), "application/x-www-form-urlencoded");
    // curl reused its connection for the second request.
    EXPECT_EQ(reqs[0].connection, reqs[1].connection);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(FaultServer, DecodesBatchNamesAsTheLauncherSendsThem) {
    FaultServer server([](const HttpRequest&) { return Reply::ok(""); });
    // The names are joined by '*' and include a space, an ampersand, a backslash and UTF-8 bytes,
    // which must come through unchanged.
    std::string list = "Data/a b.txt.bz2*Maps & Levels\\m\xc3\xbc.bz2*c.bz2";
    std::string packed = bzip2Compress(list);
    auto h = newEasy();
    // The length is passed explicitly because compressed data may contain null bytes.
    char* escaped = curl_easy_escape(h.get(), packed.data(), static_cast<int>(packed.size()));
    std::string body = std::string("files=") + escaped;
    curl_free(escaped);
    ASSERT_EQ(perform(h.get(), server.baseUrl() + "download.php", &body).code, CURLE_OK);
    auto names = server.requests().at(0).batchNames();
    EXPECT_EQ(names, (std::vector<std::string>{"Data/a b.txt.bz2", "Maps & Levels\\m\xc3\xbc.bz2",
                                               "c.bz2"}));
}

TEST(FaultServer, BrokenAnswersDeliverExactlyTheScriptedBytes) {
    const std::string body = pattern(300000);
    // received counts the body bytes the client should get; for a reset it is only an upper limit.
    struct Case {
        const char* name;
        Reply reply;
        bool transferOk;
        size_t received;
    };
    std::vector<Case> cases = {
        {"close after 1000", Reply::ok(body).after(1000, Fault::Close), false, 1000},
        {"close before the body", Reply::ok(body).after(0, Fault::Close), false, 0},
        {"reset after 70000", Reply::ok(body).after(70000, Fault::Reset), false, 70000},
        {"stall then go on", Reply::ok(body).after(5000, Fault::Stall, 50ms), true, body.size()},
        {"slow chunks", Reply::ok(body).slowly(65536, 5ms), true, body.size()},
        {"delay first", Reply::ok(body).delayFirst(30ms), true, body.size()},
        {"raw bytes then close", Reply::raw("HTTP/1.1 200 OK\r\n\r\nplain"), true, 5},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server([&](const HttpRequest&) { return c.reply; });
        Fetch f = get(server.baseUrl() + "x.bz2");
        // A close short of the announced 300000 bytes is an error to curl. The raw reply announces
        // no length, so there the close is the normal end and the transfer succeeds.
        EXPECT_EQ(f.code == CURLE_OK, c.transferOk) << curl_easy_strerror(f.code);
        // A reset may discard bytes still in flight; everything that did arrive is in order.
        if (c.reply.fault() == Fault::Reset) {
            EXPECT_LE(f.body.size(), c.received);
        } else {
            EXPECT_EQ(f.body.size(), c.received);
        }
        // Only the raw reply has an empty head. Comparing with a prefix of the expected body
        // checks content as well as length.
        EXPECT_EQ(f.body,
                  (c.reply.head().empty() ? std::string("plain") : body).substr(0, f.body.size()));
    }
}

// Covers both endless waits: one in the middle of the body, one before the first byte.
TEST(FaultServer, DestroyingTheServerEndsAStalledTransfer) {
    for (Fault mode : {Fault::StallForever, Fault::None}) {
        auto server = std::make_unique<FaultServer>([&](const HttpRequest&) {
            Reply r = Reply::ok(pattern(4096));
            if (mode == Fault::StallForever) {
                r.after(100, Fault::StallForever);
            } else {
                r.delayFirst(std::chrono::milliseconds(-1));
            }
            return r;
        });
        // The test thread polls bytes while the transfer runs, hence the atomic; body belongs to
        // the client thread until the join.
        struct Progress {
            std::atomic<size_t> bytes{0};
            std::string body;
        } progress;
        CURLcode code = CURLE_OK;
        std::thread client([&] {
            auto h = newEasy();
            curl_easy_setopt(h.get(), CURLOPT_URL, (server->baseUrl() + "big.bz2").c_str());
            curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &progress);
            // The plus sign turns the lambda into a plain function pointer, which a variadic
            // function such as curl_easy_setopt needs.
            curl_easy_setopt(
                h.get(), CURLOPT_WRITEFUNCTION, +[](char* d, size_t size, size_t n, void* user) {
                    auto* p = static_cast<Progress*>(user);
                    p->body.append(d, size * n);
                    p->bytes += size * n;
                    return size * n;
                });
            code = curl_easy_perform(h.get());
        });
        // Wait until the reply stands still: after its first 100 bytes, or before its first one.
        while (mode == Fault::StallForever ? progress.bytes.load() < 100
                                           : server->requestCount() == 0) {
            std::this_thread::sleep_for(5ms);
        }
        // By now the client thread has finished with baseUrl(), since its request has arrived, so
        // emptying the pointer does not race with it.
        server.reset();  // must return although the reply never finishes
        client.join();
        EXPECT_NE(code, CURLE_OK);
        // The reply announces 4096 bytes, so 100 or none is an incomplete transfer, which is why
        // the code above must not be CURLE_OK.
        EXPECT_EQ(progress.body.size(), mode == Fault::StallForever ? 100u : 0u);
    }
}

TEST(FaultServer, ServeFolderAnswersLikeAPublishedFolder) {
    TempDir dir;
    writeGameFolder(dir.path(),
                    {{"a.bz2", bzip2Compress("first")}, {"sub/b c.bz2", bzip2Compress("second")}});
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EXPECT_EQ(bzip2Decompress(get(server.baseUrl() + "sub/b%20c.bz2").body), "second");

    // Posts a '*'-separated list and returns the raw answer, so the checks can tell compressed
    // members from plain text.
    auto batch = [&](const std::string& list) {
        std::string packed = bzip2Compress(list);
        auto h = newEasy();
        char* e = curl_easy_escape(h.get(), packed.data(), static_cast<int>(packed.size()));
        std::string body = std::string("files=") + e;
        curl_free(e);
        return perform(h.get(), server.baseUrl() + "download.php", &body).body;
    };
    // The backslash works as a folder separator, and the files come back joined in the order of
    // the list, not of the folder.
    EXPECT_EQ(bzip2Decompress(batch("sub\\b c.bz2*a.bz2")), "secondfirst");
    std::string missing = batch("a.bz2*nope.bz2*sub/b c.bz2");
    // The answer ends at the first missing name: the third file exists but is not sent.
    EXPECT_EQ(missing, bzip2Compress("first") + "Missing nope.bz2");
    // A name that leads out of the folder gets the same answer as one that does not exist.
    EXPECT_EQ(batch("../etc/passwd"), "Missing ../etc/passwd");
}

TEST(PhpServer, ServesAFolderAndStopsWithTheObject) {
    TempDir dir;
    writeGameFolder(dir.path(), {{"files.xml", "<files/>"}});
    // Kept outside the block because the port is still needed after the server object is gone.
    uint16_t port = 0;
    {
        PhpServer php(dir.path());
        port = php.port();
        Fetch f = get(php.baseUrl() + "files.xml");
        EXPECT_EQ(f.code, CURLE_OK);
        EXPECT_EQ(f.body, "<files/>");
    }
    // The block's end ran the destructor, so nothing may be listening on the port now.
    EXPECT_FALSE(loopbackPortAnswers(port));
}
