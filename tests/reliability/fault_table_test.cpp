// Every broken answer a server can give, one row each, against a whole update job: what the
// player is told, what the game folder holds afterwards (each file old, new or absent, never
// anything else), that a failure is never reported as success, that nothing hangs, and that
// nothing is written outside the game folder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "engine/EngineHarness.h"
#include "engine/disk/GameDirectory.h"
#include "engine/failure/failureBoxes.h"
#include "engine/job/UpdateJob.h"
#include "reliability/StreamingServer.h"
#include "support/TestSupport.h"

// Rows are written with designated initializers that leave fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace quarnel;
using namespace quarnel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const QString unable = QStringLiteral("Unable to download...");
const QString xmlError = QStringLiteral("Error in XML file!");
const QString caseHint = QStringLiteral("Path is case-sensitive - try to correct it.");

// The published game. big.pak counts as large (its size attribute), so it comes by a GET of its
// own; the three small files come in one download.php batch, in the order b.txt, a.txt, c.txt
// (large entries are swapped to the front of the path-ordered plan).
struct Version {
    std::string before;  // what the game folder holds at the start; empty: absent
    std::string after;   // what the server publishes
};

const std::map<std::string, Version>& game() {
    static const std::map<std::string, Version> files = {
        {"big.pak", {"big old", "big new " + xorshiftNoise(30000, 7)}},
        {"b.txt", {"b old", xorshiftNoise(20000, 11) + "b new"}},
        {"a.txt", {"", "alpha new"}},
        {"c.txt", {"", "gamma new"}},
    };
    return files;
}

enum class State { Old, New, Absent };

// The served folder and the bytes of its answers, for building broken answers from the good ones.
struct Served {
    Served() {
        std::vector<ServedFile> files;
        for (const auto& [path, v] : game()) {
            ServedFile f{.path = path, .content = v.after};
            if (path == "big.pak") {
                f.size = 10 << 20;
            }
            files.push_back(f);
        }
        manifest = writeServerFolder(dir.path(), files);
    }
    std::string stream(const std::string& name) const { return readFileBytes(dir / name); }
    // The streams a batch asked for, in its order.
    std::vector<std::string> batchStreams(const HttpRequest& r) const {
        std::vector<std::string> out;
        for (const std::string& name : r.batchNames()) {
            out.push_back(stream(name));
        }
        return out;
    }
    Reply normal(const HttpRequest& r) const { return serveFolder(dir.path(), r); }

    TempDir dir{"quarnel-served"};
    std::string manifest;
};

bool isManifest(const HttpRequest& r) {
    return r.target == "/files.xml";
}
bool isBig(const HttpRequest& r) {
    return r.target == "/big.pak.bz2";
}
bool isBatch(const HttpRequest& r) {
    return r.method == "POST";
}

// An answer whose end is the connection's close (no length announced).
Reply closing(const std::string& body) {
    return Reply::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
}

std::string join(const std::vector<std::string>& parts, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        out += parts[i];
    }
    return out;
}

// The whole stream of a file, with one byte in its middle changed: still bzip2, but corrupt.
std::string corrupted(std::string stream) {
    stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x55);
    return stream;
}

const std::string nginx404 =
    "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n<center><h1>404 Not "
    "Found</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
const std::string wellFormed404 =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>";
const std::string apache500 =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>500 Internal "
    "Server Error</title>\n</head><body>\n<h1>Internal Server Error</h1>\n<p>The server "
    "encountered an internal error.<br>\n</p>\n</body></html>\n";

struct ExpectedBox {
    QString caption;
    QString text;  // the box's text contains this ("" matches any text)
    bool exact = false;
};

struct Row {
    const char* name;
    std::function<Reply(const Served&, const HttpRequest&, int call)> answer;
    JobOutcome outcome;
    std::vector<ExpectedBox> boxes;
    std::map<std::string, State> files;  // every file of the game; data.dat is checked apart
    int mismatches = 0;
    std::function<void(const Served&, const std::vector<HttpRequest>&)> requests = {};
    // How long a transfer may receive nothing. Short only where the row is a stall; elsewhere a
    // busy machine (a sanitizer build, workers decoding a block) must never turn into one.
    std::chrono::seconds stallTimeout = std::chrono::seconds(30);
    QString detail = {};  // the failure's one-line detail contains this
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

std::map<std::string, State> allOld() {
    return {{"big.pak", State::Old},
            {"b.txt", State::Old},
            {"a.txt", State::Absent},
            {"c.txt", State::Absent}};
}
std::map<std::string, State> allNew() {
    return {{"big.pak", State::New},
            {"b.txt", State::New},
            {"a.txt", State::New},
            {"c.txt", State::New}};
}
std::map<std::string, State> bigOnly() {
    auto f = allOld();
    f["big.pak"] = State::New;
    return f;
}

std::size_t countPosts(const std::vector<HttpRequest>& requests) {
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [](const auto& r) { return isBatch(r); }));
}

std::vector<Row> rows() {
    const auto whenManifest = [](std::function<Reply(const Served&)> broken) {
        return [broken](const Served& s, const HttpRequest& r, int) {
            return isManifest(r) ? broken(s) : s.normal(r);
        };
    };
    const auto whenBig = [](std::function<Reply(const Served&, const HttpRequest&)> broken) {
        return [broken](const Served& s, const HttpRequest& r, int) {
            return isBig(r) ? broken(s, r) : s.normal(r);
        };
    };
    // `call` counts the batch requests from 0.
    const auto whenBatch =
        [](std::function<Reply(const Served&, const HttpRequest&, int call)> broken) {
            return [broken](const Served& s, const HttpRequest& r, int call) {
                return isBatch(r) ? broken(s, r, call) : s.normal(r);
            };
        };
    // The single GET's box names big.pak, in words that say why (a broken transfer, an error
    // status) where there is one.
    const ExpectedBox unableBig{unable, QStringLiteral("big.pak")};
    const ExpectedBox brokeBig{unable, QStringLiteral("The download of big.pak broke off (")};
    // A failed list download: the server could not be reached, and why.
    const ExpectedBox unreachable{unable,
                                  QStringLiteral("The update server could not be reached (")};
    // A server that answered with an error status was reached: the box says what it answered.
    const ExpectedBox answered{unable, QStringLiteral("The update server answered HTTP ")};
    const ExpectedBox batchBroke{unable, QStringLiteral(" broke off (")};

    return {
        {.name = "a sound server (the control row)",
         .answer = [](const Served& s, const HttpRequest& r, int) { return s.normal(r); },
         .outcome = JobOutcome::Updated,
         .files = allNew()},

        // files.xml
        {.name = "files.xml: connection reset mid-stream",
         .answer = whenManifest([](const Served& s) {
             return Reply::ok(s.manifest).after(s.manifest.size() / 2, Fault::Reset);
         }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {unreachable},
         .files = allOld()},
        {.name = "files.xml: a stall",
         .answer = whenManifest(
             [](const Served& s) { return Reply::ok(s.manifest).after(40, Fault::StallForever); }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {unreachable},
         .files = allOld(),
         .stallTimeout = std::chrono::seconds(1)},
        {.name = "files.xml: no answer at all, the connection closes",
         .answer = whenManifest([](const Served&) { return Reply::raw(""); }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {unreachable},
         .files = allOld()},
        // Error pages are never read as a list: each is the failed list download.
        {.name = "files.xml: a 404 page in plain text",
         .answer = whenManifest([](const Served&) { return Reply::notFound(); }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {answered},
         .files = allOld(),
         .detail = QStringLiteral("files.xml: HTTP 404 Not Found")},
        {.name = "files.xml: a 404 page of nginx (not well-formed XML)",
         .answer = whenManifest([](const Served&) { return Reply::http(404, nginx404); }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {answered},
         .files = allOld(),
         .detail = QStringLiteral("files.xml: HTTP 404 Not Found")},
        {.name = "files.xml: a 500 page that is not well-formed XML",
         .answer = whenManifest([](const Served&) { return Reply::http(500, apache500); }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {answered},
         .files = allOld(),
         .detail = QStringLiteral("files.xml: HTTP 500 Internal Server Error")},
        {.name = "files.xml: a 503 maintenance page",
         .answer = whenManifest(
             [](const Served&) { return Reply::http(503, "<h1>Down for maintenance</h1>"); }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {answered},
         .files = allOld(),
         .detail = QStringLiteral("files.xml: HTTP 503 Service Unavailable")},
        {.name = "files.xml: a 404 page that is well-formed XML (an entry without a hash)",
         .answer = whenManifest([](const Served&) { return Reply::http(404, wellFormed404); }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {answered},
         .files = allOld(),
         .detail = QStringLiteral("HTTP 404 Not Found")},
        {.name = "files.xml: a 304 answer (a status outside 2xx that is not an error)",
         .answer = whenManifest([](const Served& s) { return Reply::http(304, s.manifest); }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {answered},
         .files = allOld(),
         .detail = QStringLiteral("HTTP 304 Not Modified")},
        {.name = "files.xml: a redirect to the list elsewhere (followed)",
         .answer =
             [](const Served& s, const HttpRequest& r, int) {
                 if (isManifest(r)) {
                     return Reply::http(302, "", {{"Location", "/elsewhere/files.xml"}});
                 }
                 return r.target == "/elsewhere/files.xml" ? Reply::ok(s.manifest) : s.normal(r);
             },
         .outcome = JobOutcome::Updated,
         .files = allNew()},
        {.name = "files.xml: a redirect to a missing list",
         .answer = whenManifest([](const Served&) {
             return Reply::http(302, "", {{"Location", "/elsewhere/files.xml"}});
         }),
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {answered},
         .files = allOld(),
         .detail = QStringLiteral("HTTP 404 Not Found")},
        {.name = "files.xml: redirects without end (five are followed, then it fails)",
         .answer =
             [](const Served& s, const HttpRequest& r, int) {
                 if (r.target.rfind("/loop", 0) == 0 || isManifest(r)) {
                     const std::string next =
                         "/loop" + std::to_string(r.target.size()) + "/files.xml";
                     return Reply::http(302, "", {{"Location", next}});
                 }
                 return s.normal(r);
             },
         .outcome = JobOutcome::ManifestFailed,
         .boxes = {unreachable},
         .files = allOld(),
         .requests =
             [](const Served&, const std::vector<HttpRequest>& rs) {
                 // The list's request and five redirects; nothing after.
                 EXPECT_EQ(rs.size(), 6u);
             }},
        {.name = "files.xml: a slow server that still finishes",
         .answer = whenManifest([](const Served& s) {
             return Reply::ok(s.manifest).slowly(97, 40ms).delayFirst(300ms);
         }),
         .outcome = JobOutcome::Updated,
         .files = allNew()},

        // A single GET (big.pak)
        {.name = "single file: connection reset mid-stream",
         .answer = whenBig([](const Served& s, const HttpRequest&) {
             return Reply::ok(s.stream("big.pak.bz2")).after(10000, Fault::Reset);
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {brokeBig},
         .files = allOld()},
        {.name = "single file: a stall",
         .answer = whenBig([](const Served& s, const HttpRequest&) {
             return Reply::ok(s.stream("big.pak.bz2")).after(10000, Fault::StallForever);
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {brokeBig},
         .files = allOld(),
         .stallTimeout = std::chrono::seconds(1)},
        {.name = "single file: truncated, shorter than its announced length",
         .answer = whenBig([](const Served& s, const HttpRequest&) {
             return Reply::ok(s.stream("big.pak.bz2")).after(10000, Fault::Close);
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {unableBig},
         .files = allOld()},
        {.name = "single file: truncated, no length announced",
         .answer = whenBig([](const Served& s, const HttpRequest&) {
             return closing(s.stream("big.pak.bz2").substr(0, 10000));
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {unableBig},
         .files = allOld()},
        {.name = "single file: a 404 page instead of bzip2",
         .answer =
             whenBig([](const Served&, const HttpRequest&) { return Reply::http(404, nginx404); }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {unableBig},
         .files = allOld(),
         .detail = QStringLiteral("big.pak.bz2: HTTP 404 Not Found")},
        {.name = "single file: a 500 page instead of bzip2",
         .answer =
             whenBig([](const Served&, const HttpRequest&) { return Reply::http(500, apache500); }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {unableBig},
         .files = allOld(),
         .detail = QStringLiteral("big.pak.bz2: HTTP 500 Internal Server Error")},
        {.name = "single file: a 503 answer carrying a valid stream is still not decoded",
         .answer = whenBig([](const Served& s, const HttpRequest&) {
             return Reply::http(503, s.stream("big.pak.bz2"));
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {unableBig},
         .files = allOld(),
         .detail = QStringLiteral("HTTP 503 Service Unavailable")},
        {.name = "single file: a redirect to a mirror (followed)",
         .answer =
             [](const Served& s, const HttpRequest& r, int) {
                 if (isBig(r)) {
                     return Reply::http(301, "", {{"Location", "/mirror/big.pak.bz2"}});
                 }
                 return r.target == "/mirror/big.pak.bz2" ? Reply::ok(s.stream("big.pak.bz2"))
                                                          : s.normal(r);
             },
         .outcome = JobOutcome::Updated,
         .files = allNew()},
        {.name = "single file: a redirect to a missing mirror",
         .answer = whenBig([](const Served&, const HttpRequest&) {
             return Reply::http(301, "", {{"Location", "/mirror/big.pak.bz2"}});
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {unableBig},
         .files = allOld(),
         .detail = QStringLiteral("HTTP 404 Not Found")},
        {.name = "single file: a corrupt bzip2 stream",
         .answer = whenBig([](const Served& s, const HttpRequest&) {
             return Reply::ok(corrupted(s.stream("big.pak.bz2")));
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {{QStringLiteral("BZ_Error: -4"), QString()}, unableBig},
         .files = allOld()},
        {.name = "single file: more bytes than its stream (data after the stream's end)",
         .answer = whenBig([](const Served& s, const HttpRequest&) {
             return Reply::ok(s.stream("big.pak.bz2") + "<html>trailing page</html>");
         }),
         .outcome = JobOutcome::FetchFailed,
         // The file itself arrived whole and matched its digest before the extra bytes came.
         .boxes = {unableBig},
         .files = bigOnly()},
        {.name = "single file: a larger stream than the manifest says, of other content",
         .answer = whenBig([](const Served&, const HttpRequest&) {
             return Reply::ok(bzip2Compress(xorshiftNoise(300000, 99)));
         }),
         .outcome = JobOutcome::Updated,
         .boxes = {{QStringLiteral("big.pak"), QStringLiteral("Hashes mismatch!"), true}},
         .files =
             [] {
                 auto f = allNew();
                 f["big.pak"] = State::Old;
                 return f;
             }(),
         .mismatches = 1},
        {.name = "single file: a slow server that still finishes",
         .answer = whenBig([](const Served& s, const HttpRequest&) {
             return Reply::ok(s.stream("big.pak.bz2")).slowly(4096, 30ms);
         }),
         .outcome = JobOutcome::Updated,
         .files = allNew()},

        // A download.php batch (b.txt, a.txt, c.txt)
        {.name = "batch: connection reset mid-stream",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             const auto streams = s.batchStreams(r);
             return Reply::ok(join(streams)).after(streams[0].size() / 2, Fault::Reset);
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {batchBroke},
         .files = bigOnly()},
        // A stall after the first file of every answer: each retry asks from where the last
        // one stalled and gets one file further.
        {.name = "batch: a stall after its first file every time",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             const auto streams = s.batchStreams(r);
             return Reply::ok(join(streams)).after(streams[0].size() + 10, Fault::StallForever);
         }),
         .outcome = JobOutcome::Updated,
         .files = allNew(),
         .requests = [](const Served&,
                        const std::vector<HttpRequest>& rs) { EXPECT_EQ(countPosts(rs), 3u); },
         .stallTimeout = std::chrono::seconds(1)},
        {.name = "batch: a stall inside its first file every time (three retries)",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             const auto streams = s.batchStreams(r);
             return Reply::ok(join(streams)).after(streams[0].size() / 2, Fault::StallForever);
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {batchBroke},
         .files = bigOnly(),
         .requests = [](const Served&,
                        const std::vector<HttpRequest>& rs) { EXPECT_EQ(countPosts(rs), 4u); },
         .stallTimeout = std::chrono::seconds(1)},
        // An error status is the batch's failure at once: not decoded, not asked again.
        {.name = "batch: a 404 page instead of bzip2",
         .answer = whenBatch(
             [](const Served&, const HttpRequest&, int) { return Reply::http(404, nginx404); }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {{unable, QStringLiteral("HTTP 404 Not Found")}},
         .files = bigOnly(),
         .requests = [](const Served&,
                        const std::vector<HttpRequest>& rs) { EXPECT_EQ(countPosts(rs), 1u); },
         .detail = QStringLiteral("download.php: HTTP 404 Not Found")},
        {.name = "batch: a 500 page instead of bzip2",
         .answer = whenBatch(
             [](const Served&, const HttpRequest&, int) { return Reply::http(500, apache500); }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {{unable, QStringLiteral("HTTP 500 Internal Server Error")}},
         .files = bigOnly()},
        {.name = "batch: a 503 answer carrying the right streams is still not decoded",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             return Reply::http(503, join(s.batchStreams(r)));
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {{unable, QStringLiteral("HTTP 503 Service Unavailable")}},
         .files = bigOnly()},
        {.name = "batch: a 307 redirect (followed, the POST with it)",
         .answer =
             [](const Served& s, const HttpRequest& r, int) {
                 if (r.target == "/download.php") {
                     return Reply::http(307, "", {{"Location", "/mirror/download.php"}});
                 }
                 if (r.target == "/mirror/download.php") {
                     return Reply::ok(join(s.batchStreams(r)));
                 }
                 return s.normal(r);
             },
         .outcome = JobOutcome::Updated,
         .files = allNew()},
        {.name = "batch: stops between two files once, then answers whole",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int call) {
             const auto streams = s.batchStreams(r);
             return call == 0 ? closing(streams[0]) : s.normal(r);
         }),
         .outcome = JobOutcome::Updated,
         .files = allNew()},
        {.name = "batch: stops after its first file every time (each retry gets further)",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             return closing(s.batchStreams(r)[0]);
         }),
         .outcome = JobOutcome::Updated,
         .files = allNew(),
         .requests = [](const Served&,
                        const std::vector<HttpRequest>& rs) { EXPECT_EQ(countPosts(rs), 3u); }},
        {.name = "batch: stops inside a file every time (retried once, then given up)",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             const auto streams = s.batchStreams(r);
             return closing(streams[0].substr(0, streams[0].size() / 2));
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {{unable, QStringLiteral("ended before \"b.txt\"")}},
         .files = bigOnly(),
         .requests = [](const Served&,
                        const std::vector<HttpRequest>& rs) { EXPECT_EQ(countPosts(rs), 2u); }},
        // A connection closed before the announced length is a dropped one: retried from the
        // file where it broke, and every answer gets one file further.
        {.name = "batch: stops inside its second file every time, announced length not reached",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             const auto streams = s.batchStreams(r);
             const std::string all = join(streams);
             return Reply::ok(all).after(streams[0].size() + 5, Fault::Close);
         }),
         .outcome = JobOutcome::Updated,
         .files = allNew(),
         .requests = [](const Served&,
                        const std::vector<HttpRequest>& rs) { EXPECT_EQ(countPosts(rs), 3u); }},
        {.name = "batch: \"Missing\" for a name spelt in another case",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             const auto names = r.batchNames();
             const auto streams = s.batchStreams(r);
             // The server holds "A.TXT.bz2"; the manifest says "a.txt".
             std::string body;
             for (std::size_t i = 0; i < names.size(); ++i) {
                 if (names[i] == "a.txt.bz2") {
                     body += "Missing " + names[i];
                     break;
                 }
                 body += streams[i];
             }
             return Reply::ok(body);
         }),
         .outcome = JobOutcome::FetchFailed,
         .boxes = {{unable, QStringLiteral("a.txt\n") + caseHint, true}},
         .files =
             [] {
                 auto f = bigOnly();
                 f["b.txt"] = State::New;
                 return f;
             }()},
        {.name = "batch: a corrupt stream",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             auto streams = s.batchStreams(r);
             streams[0] = corrupted(streams[0]);
             return Reply::ok(join(streams));
         }),
         .outcome = JobOutcome::FetchFailed,
         // The box that ends the step names the entry the decoder refused, and the line says
         // why: never libcurl's words for the write the engine stopped itself.
         .boxes = {{QStringLiteral("BZ_Error: -4"), QString()},
                   {unable, QStringLiteral("b.txt"), true}},
         .files = bigOnly(),
         .detail =
             QStringLiteral("download.php: the data could not be decompressed (BZ_Error: -4)")},
        {.name = "batch: bytes after a file's stream, where the next should begin, once",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int call) {
             auto streams = s.batchStreams(r);
             if (call == 0) {
                 streams[0] += "PHP Notice: undefined index";
             }
             return Reply::ok(join(streams));
         }),
         .outcome = JobOutcome::Updated,  // the rest is asked for again, from the next file
         .files = allNew(),
         .requests = [](const Served&,
                        const std::vector<HttpRequest>& rs) { EXPECT_EQ(countPosts(rs), 2u); }},
        {.name = "batch: bytes after every file's stream",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             std::string body;
             for (const std::string& stream : s.batchStreams(r)) {
                 body += stream + "PHP Notice: undefined index";
             }
             return Reply::ok(body);
         }),
         // Every file arrived whole and matched; the answer itself was broken to its end.
         .outcome = JobOutcome::FetchFailed,
         .boxes = {{unable, QStringLiteral("PHP Notice: undefined index"), true}},
         .files = allNew(),
         .requests = [](const Served&,
                        const std::vector<HttpRequest>& rs) { EXPECT_EQ(countPosts(rs), 3u); }},
        {.name = "batch: more bytes than the manifest's size, other content",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             const auto names = r.batchNames();
             auto streams = s.batchStreams(r);
             for (std::size_t i = 0; i < names.size(); ++i) {
                 if (names[i] == "a.txt.bz2") {
                     streams[i] = bzip2Compress(xorshiftNoise(100000, 5));
                 }
             }
             return Reply::ok(join(streams));
         }),
         .outcome = JobOutcome::Updated,
         .boxes = {{QStringLiteral("a.txt"), QStringLiteral("Hashes mismatch!"), true}},
         .files =
             [] {
                 auto f = allNew();
                 f["a.txt"] = State::Absent;
                 return f;
             }(),
         .mismatches = 1},
        {.name = "batch: streams in the wrong order",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             // b.txt's stream passes a.txt's length: a.txt stops there, a mismatch, and the
             // rest (c.txt alone) is asked for again.
             auto streams = s.batchStreams(r);
             if (streams.size() > 1) {
                 std::swap(streams[0], streams[1]);
             }
             return Reply::ok(join(streams));
         }),
         .outcome = JobOutcome::Updated,
         // One box for the two, once the list was asked for again and found unchanged.
         .boxes = {{QStringLiteral("Hashes mismatch!"),
                    QStringLiteral("2 files did not match the update list: b.txt, a.txt.")}},
         .files =
             [] {
                 auto f = allNew();
                 f["b.txt"] = State::Old;
                 f["a.txt"] = State::Absent;
                 return f;
             }(),
         .mismatches = 2},
        {.name = "batch: a slow server that still finishes",
         .answer = whenBatch([](const Served& s, const HttpRequest& r, int) {
             return s.normal(r).slowly(2048, 30ms).delayFirst(300ms);
         }),
         .outcome = JobOutcome::Updated,
         .files = allNew()},
    };
}

// The files of a folder (relative, '/'), temporary files included, the install record and the
// kept update list and its compact plan left out.
std::vector<std::string> listFiles(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_directory() && e.path().filename() != "quarnel-install.rec" &&
            e.path().filename() != "quarnel-list.kept" &&
            e.path().filename() != "quarnel-plan.kept") {
            out.push_back(fs::relative(e.path(), root).generic_string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void checkRow(const Row& row, bool parallel) {
    Served served;
    int batchCalls = 0;
    FaultServer server([&](const HttpRequest& r) {
        const int call = isBatch(r) ? batchCalls++ : 0;
        return row.answer(served, r, call);
    });
    EngineHarness h;
    h.context.stallTimeout = row.stallTimeout;
    if (row.stallTimeout < std::chrono::seconds(30)) {
        // libcurl judges the rate over its last six seconds or so: a floor far above what a
        // stalled answer delivered shows the stall after stallTimeout instead of six seconds later.
        h.context.trickleFloor = 64 * 1024;
    }
    h.context.connectTimeout = 2s;
    // Broken-off requests are retried at once: the rule's pauses are tested on their own.
    h.context.retryPause = [](std::chrono::milliseconds) {};
    h.context.parallelReceive = parallel;
    TempDir outside("quarnel-outside");
    for (const auto& [path, v] : game()) {
        if (!v.before.empty()) {
            writeFileBytes(h.game / path, v.before);
        }
    }

    const JobOutcome outcome = h.run(server.baseUrl());

    EXPECT_EQ(outcome, row.outcome) << h.messages.dump() << h.failureDetail.toStdString();
    EXPECT_EQ(h.hashMismatches, row.mismatches);
    // The boxes, in order.
    ASSERT_EQ(h.messages.boxes.size(), row.boxes.size()) << h.messages.dump();
    for (std::size_t i = 0; i < row.boxes.size(); ++i) {
        const Box& got = h.messages.boxes[i];
        const ExpectedBox& want = row.boxes[i];
        EXPECT_EQ(got.caption, want.caption) << h.messages.dump();
        if (want.exact) {
            EXPECT_EQ(got.text, want.text) << h.messages.dump();
        } else {
            EXPECT_TRUE(got.text.contains(want.text)) << h.messages.dump();
        }
        // The case hint follows a "Missing" answer only; every box has a text.
        EXPECT_EQ(got.text.contains(caseHint), want.text.contains(caseHint)) << h.messages.dump();
        EXPECT_FALSE(got.text.isEmpty()) << h.messages.dump();
    }
    // A fetch step that failed ends the launcher; nothing else does.
    EXPECT_EQ(h.process.exits,
              row.outcome == JobOutcome::FetchFailed ? std::vector<int>{0} : std::vector<int>{});
    // Success is reported only when every file arrived whole; data.dat moves only then.
    const bool whole = row.outcome == JobOutcome::Updated && row.mismatches == 0;
    EXPECT_EQ(fs::exists(h.game / "data.dat"), whole);
    if (row.outcome != JobOutcome::Updated && row.outcome != JobOutcome::FetchFailed) {
        EXPECT_NE(h.display.status, QStringLiteral("You may start the game"));
    }
    if (row.outcome == JobOutcome::Updated) {
        EXPECT_EQ(h.display.status, QStringLiteral("You may start the game"));
    } else if (row.outcome == JobOutcome::FetchFailed ||
               row.outcome == JobOutcome::ManifestFailed) {
        EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
        EXPECT_FALSE(h.failureDetail.isEmpty());
    }
    EXPECT_TRUE(h.failureDetail.contains(row.detail)) << h.failureDetail.toStdString();

    // Every file old, new or absent as the row says; nothing else in the folder.
    std::vector<std::string> expected;
    for (const auto& [path, state] : row.files) {
        const Version& v = game().at(path);
        if (state == State::Absent) {
            EXPECT_FALSE(fs::exists(h.game / path)) << path;
            continue;
        }
        expected.push_back(path);
        ASSERT_TRUE(fs::exists(h.game / path)) << path;
        EXPECT_EQ(readFileBytes(h.game / path), state == State::Old ? v.before : v.after) << path;
    }
    if (whole) {
        expected.push_back("data.dat");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFiles(h.game.path()), expected);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    if (row.requests) {
        row.requests(served, server.requests());
    }
}

// Every row twice: batch answers cut into entries and decoded on workers, and stream by stream.
using Case = std::tuple<Row, bool>;

class FaultTable : public ::testing::TestWithParam<Case> {};

TEST_P(FaultTable, Holds) {
    checkRow(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

std::string rowName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::get<1>(info.param) ? "parallel_" : "sequential_";
    bool gap = false;
    for (const char c : std::string(std::get<0>(info.param).name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap) {
                name += '_';
            }
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable,
                         ::testing::Combine(::testing::ValuesIn(rows()), ::testing::Bool()),
                         rowName);

namespace {

long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// A manifest of 1 GiB, generated while it is sent: refused at the 64 MiB limit, with a clear
// message, without the job holding more than that limit, and nothing written.
TEST(FaultTableManifest, OneGibibyteIsRefusedAtTheLimit) {
    constexpr std::uint64_t gib = 1ULL << 30;
    constexpr std::uint64_t limit = 64ULL << 20;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with Content-Length" : "ended by the close");
        StreamingServer server("<?xml version=\"1.0\"?>\n<files>\n<!--", ' ', gib, announced);
        EngineHarness h;
        writeFileBytes(h.game / "b.txt", "b old");
        const long rssBefore = maxRssKiB();
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::ManifestFailed);
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_EQ(h.messages.boxes[0].caption, unable);
        EXPECT_TRUE(h.messages.boxes[0].text.contains(QStringLiteral("larger than 64 MiB")))
            << h.messages.dump();
        EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
        EXPECT_EQ(server.requests(), 1);
        // The job stopped reading at the limit (socket buffers hold a few MiB more).
        EXPECT_LT(server.bodyBytesSent(), limit + (32ULL << 20));
        if (announced) {
            EXPECT_LT(server.bodyBytesSent(), 32ULL << 20) << "the announced length alone refuses";
        }
        // Far less than the manifest's size was ever held.
        EXPECT_LT(maxRssKiB() - rssBefore, 512L * 1024);
        EXPECT_EQ(listFiles(h.game.path()), std::vector<std::string>{"b.txt"});
    }
}

// A folder of the game that is a symbolic link to somewhere else, and manifest paths that leave
// the folder: nothing is written outside it.
TEST(FaultTableOutside, NothingIsWrittenOutsideTheGameFolder) {
    TempDir outside("quarnel-outside");
    {
        TempDir dir("quarnel-served");
        writeServerFolder(dir.path(), {{.path = "Data/inside.txt", .content = "data"},
                                       {.path = "top.txt", .content = "top"}});
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        fs::create_directory_symlink(outside.path(), h.game / "Data");
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::FetchFailed) << h.messages.dump();
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_TRUE(h.messages.boxes[0].text.startsWith(
            QStringLiteral("The folder Data could not be created: ")))
            << h.messages.dump();
        EXPECT_TRUE(fs::is_empty(outside.path()));
        EXPECT_FALSE(fs::exists(h.game / "data.dat"));
    }
    for (const std::string path : {"../escaped.txt", "Data/../../escaped.txt", "/tmp/escaped.txt",
                                   "..\\escaped.txt", "C:\\escaped.txt", "Data//x.txt"}) {
        SCOPED_TRACE(path);
        TempDir dir("quarnel-served");
        writeServerFolder(dir.path(), {{.path = "fine.txt", .content = "fine"},
                                       {.path = path, .content = "evil", .served = false}});
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        EXPECT_EQ(h.run(server.baseUrl()), JobOutcome::ManifestRejected);
        ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
        EXPECT_EQ(h.messages.boxes[0].caption, xmlError);
        EXPECT_TRUE(h.messages.boxes[0].text.contains(QString::fromStdString(path)));
        EXPECT_TRUE(fs::is_empty(h.game.path()));
        EXPECT_EQ(server.requestCount(), 1u);
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// Sizes in files.xml that do not match the served streams: 0 (an entry without a size must never
// be taken for the end of the list), too small, too large. Sizes only steer progress and the
// cutting of batch answers; every file still arrives whole, in both receive modes.
TEST(FaultTableSizes, WrongSizesInTheListStillUpdate) {
    for (const bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "parallel" : "sequential");
        TempDir dir("quarnel-served");
        const std::vector<ServedFile> files = {
            {.path = "a.txt", .content = "alpha", .size = 0},
            {.path = "b.txt", .content = xorshiftNoise(20000, 3), .size = 7},
            {.path = "c.txt", .content = "gamma", .size = 5000},
            {.path = "d.txt", .content = "delta", .size = 0},
        };
        writeServerFolder(dir.path(), files);
        FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        EngineHarness h;
        h.context.parallelReceive = parallel;
        writeFileBytes(h.game / "b.txt", "b old");
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated)
            << h.messages.dump() << h.failureDetail.toStdString();
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        EXPECT_EQ(h.hashMismatches, 0);
        for (const ServedFile& f : files) {
            EXPECT_EQ(readFileBytes(h.game / f.path), f.content) << f.path;
        }
        EXPECT_EQ(listFiles(h.game.path()),
                  (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "data.dat"}));
    }
}
