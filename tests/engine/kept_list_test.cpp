// The update list kept beside data.dat and asked for again with the server's validators, and the
// list sent compressed: whole jobs against the recording server on loopback, which answers
// files.xml the way nginx does (ETag, Last-Modified, 304 to a request that names them, gzip when
// asked).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "common/ManifestRootAttribute.h"
#include "engine/EngineHarness.h"
#include "engine/record/InstallRecord.h"
#include "engine/record/KeptList.h"
#include "engine/record/KeptPlan.h"
#include "signing/ManifestSignature.h"
#include "signing/SigningKey.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

const char keptName[] = "quarnel-list.kept";
const char planName[] = "quarnel-plan.kept";

ServedFile served(std::string path, std::string content, double stamp = 1.0) {
    ServedFile file;
    file.path = std::move(path);
    file.content = std::move(content);
    file.stamp = stamp;
    return file;
}

std::vector<ServedFile> gameFiles(const std::string& aContent = "first a\n", double aStamp = 1.0) {
    return {served("Data\\a.txt", aContent, aStamp), served("Data\\b.txt", "b, never changed\n"),
            served("game.sh", "#!/bin/sh\necho game\n")};
}

std::string gzipOf(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return out;
}

// A server folder behind a server that knows validators as nginx does: files.xml carries the
// ETag and Last-Modified of its current version, and a request naming the current ETag is
// answered 304 without a body.
struct Served {
    TempDir dir{"quarnel-served"};
    SigningKey key = SigningKey::generate();
    bool sign = false;
    bool validators = true;     // false: a server that sends none and ignores them (PHP's)
    bool anyCondition = false;  // a host that answers 304 to whatever a request names
    std::string etag = "\"v1\"";
    std::string modified = "Tue, 15 Dec 2026 10:00:00 GMT";
    std::vector<int> listAnswers;  // the status of every files.xml answer
    FaultServer server{[this](const HttpRequest& r) { return answer(r); }};

    void publish(const std::vector<ServedFile>& files) {
        const std::string xml = writeServerFolder(dir.path(), files);
        if (sign) {
            ManifestSignature signature;
            signature.lines.push_back({key.publicKey(), key.sign(xml)});
            writeFileBytes(dir / "files.xml.sig", signature.serialize());
        }
    }

    Reply answer(const HttpRequest& r) {
        if (r.path() != "/files.xml" || !validators) {
            if (r.path() == "/files.xml") {
                listAnswers.push_back(200);
            }
            return serveFolder(dir.path(), r);
        }
        const std::string asked = r.header("If-None-Match");
        if (asked == etag || (anyCondition && !asked.empty())) {
            listAnswers.push_back(304);
            return Reply::http(304, "", {{"ETag", etag}});
        }
        listAnswers.push_back(200);
        return Reply::http(200, readFileBytes(dir / "files.xml"),
                           {{"ETag", etag}, {"Last-Modified", modified}});
    }

    // The files.xml request of the last job and whether files.xml.sig was asked for since the
    // last clearRequests.
    HttpRequest listRequest() const {
        HttpRequest last;
        for (const HttpRequest& r : server.requests()) {
            if (r.path() == "/files.xml") {
                last = r;
            }
        }
        return last;
    }
    bool signatureAsked() const {
        for (const HttpRequest& r : server.requests()) {
            if (r.path() == "/files.xml.sig") {
                return true;
            }
        }
        return false;
    }
};

// A job on the game folder of `first`, with its key and stamp: the next start of the same game.
struct NextStart {
    EngineHarness h;
    explicit NextStart(const EngineHarness& first) {
        h.context = first.context;
        h.context.handoff = &h.handoff;
        h.context.messages = &h.messages;
        h.context.process = &h.process;
        h.gameExe = first.gameExe;
        h.stamp = first.stamp;
    }
};

// The bytes of the .bz2 files the requests since the last clearRequests fetched.
std::int64_t fetchedBytes(const FaultServer& server, const fs::path& dir) {
    std::int64_t bytes = 0;
    const Traffic traffic = trafficOf(server.requests());
    for (const auto& batch : traffic.batches) {
        for (std::string name : batch) {
            std::replace(name.begin(), name.end(), '\\', '/');
            bytes += static_cast<std::int64_t>(fs::file_size(dir / name));
        }
    }
    return bytes;
}

std::map<std::string, std::string> contentsOf(const std::vector<ServedFile>& files) {
    std::map<std::string, std::string> out;
    for (const ServedFile& f : files) {
        std::string path = f.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        out[path] = md5Hex(f.content);
    }
    return out;
}

struct Row {
    std::string name;
    bool sign = false;
    bool validators = true;
    bool keyOnFirstStart = true;  // with `sign`: the first start's launcher carries the key
    // After the first start, before the one the row checks: changes the server, the game folder
    // or the kept copy; may run starts of its own (`start` runs one and returns its harness
    // afterwards, whose stamp the checked start takes).
    std::function<void(Served&, EngineHarness& game)> between;
    bool conditional = true;  // the checked start's list request names the kept validators
    std::vector<int> listAnswers = {304};  // what the server answered the list's requests
    // The compact plan was used as it stood before the checked start (not written again).
    bool planUsed = false;
    bool keptWhole = true;  // the kept copy reads whole afterwards
    bool signatureAsked = false;
    JobOutcome outcome = JobOutcome::Updated;
    std::string box = "";  // a part of the one box; "" for none
    std::vector<ServedFile> final = gameFiles();
};

void removeB(Served&, EngineHarness& game) {
    fs::remove(game.game / "Data/b.txt");
}

// Flips one byte of the file `name` of the game folder, `fromEnd` bytes before its end.
void flipByte(EngineHarness& game, const char* name, std::size_t fromEnd) {
    std::string bytes = readFileBytes(game.game / name);
    bytes[bytes.size() - fromEnd] ^= 1;
    writeFileBytes(game.game / name, bytes);
}

// The key of the list kept in the game folder: what a compact plan must be kept for.
KeptPlanKey keptKey(const EngineHarness& game) {
    const std::optional<KeptList> kept =
        KeptList::read(QString::fromStdString((game.game / keptName).string()));
    if (!kept) {
        throw std::runtime_error("no kept list");
    }
    return {kept->address, kept->validators, InstallRecord::keyOf(kept->bytes)};
}

// Replaces the compact plan by one with no entries that `change` keys for another list: used, it
// would leave b.txt missing.
void foreignPlan(EngineHarness& game, const std::function<void(KeptPlanKey&)>& change) {
    KeptPlanKey key = keptKey(game);
    change(key);
    const QString plan = QString::fromStdString((game.game / planName).string());
    ASSERT_TRUE(KeptPlan::write(plan, key, std::nullopt, FileSet{}, File{}));
    fs::remove(game.game / "Data/b.txt");
}

std::string hexOf(const Md5Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::uint64_t inodeOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<Row> rows() {
    return {
        {.name = "an unchanged list comes from the compact plan of the kept copy: 304, the same "
                 "plan; temporary copies a killed run left go",
         .between =
             [](Served& s, EngineHarness& game) {
                 writeFileBytes(game.game / (std::string(keptName) + ".part"), "cut off");
                 writeFileBytes(game.game / (std::string(planName) + ".part"), "cut off");
                 removeB(s, game);
             },
         .planUsed = true},
        {.name = "with a compact plan the kept list is not read: its damaged body goes unseen",
         .between =
             [](Served& s, EngineHarness& game) {
                 flipByte(game, keptName, 1);
                 removeB(s, game);
             },
         .planUsed = true,
         .keptWhole = false},
        {.name = "a damaged compact plan is ignored, the kept list read and the plan written anew",
         .between =
             [](Served& s, EngineHarness& game) {
                 flipByte(game, planName, 3);
                 removeB(s, game);
             }},
        {.name = "a cut compact plan is ignored and written anew",
         .between =
             [](Served& s, EngineHarness& game) {
                 const std::string plan = readFileBytes(game.game / planName);
                 writeFileBytes(game.game / planName, plan.substr(0, plan.size() / 2));
                 removeB(s, game);
             }},
        {.name = "a compact plan of another list is ignored and written anew",
         .between =
             [](Served&, EngineHarness& game) {
                 foreignPlan(game, [](KeptPlanKey& k) { k.listKey[0] ^= 1; });
             }},
        {.name = "a compact plan of other validators is ignored and written anew",
         .between =
             [](Served&, EngineHarness& game) {
                 foreignPlan(game, [](KeptPlanKey& k) { k.validators.etag = "\"v0\""; });
             }},
        {.name = "a compact plan of another address is ignored and written anew",
         .between =
             [](Served&, EngineHarness& game) {
                 foreignPlan(game,
                             [](KeptPlanKey& k) { k.address = "http://127.0.0.2/files.xml"; });
             }},
        {.name = "a new list answered 200 replaces the kept copy",
         .between =
             [](Served& s, EngineHarness&) {
                 s.publish(gameFiles("second a\n", 2.0));
                 s.etag = "\"v2\"";
             },
         .listAnswers = {200},
         .final = gameFiles("second a\n", 2.0)},
        {.name = "a damaged kept copy without a compact plan: asked again without validators",
         .between =
             [](Served& s, EngineHarness& game) {
                 flipByte(game, keptName, 1);
                 fs::remove(game.game / planName);
                 removeB(s, game);
             },
         .conditional = false,
         .listAnswers = {200}},
        {.name = "a kept copy of another address: asked without validators",
         .between =
             [](Served&, EngineHarness& game) {
                 std::string kept = readFileBytes(game.game / keptName);
                 const std::size_t at = kept.find("127.0.0.1");
                 kept.replace(at, 9, "127.0.0.2");
                 writeFileBytes(game.game / keptName, kept);
             },
         .conditional = false,
         .listAnswers = {200}},
        {.name = "no validators from the server: no kept copy, no conditional request",
         .validators = false,
         .between = removeB,
         .conditional = false,
         .listAnswers = {200}},
        {.name =
             "signed: 304 checks the kept list with its kept signature; the plan spares the XML",
         .sign = true,
         .between = removeB,
         .planUsed = true},
        {.name = "signed: a compact plan does not spare the check of the kept signature",
         .sign = true,
         .between =
             [](Served& s, EngineHarness& game) {
                 std::string kept = readFileBytes(game.game / keptName);
                 const std::size_t line = kept.find("\ned25519 ");
                 char& c = kept[kept.find('\n', line + 1) - 10];
                 c = c == 'A' ? 'B' : 'A';
                 writeFileBytes(game.game / keptName, kept);
                 removeB(s, game);
             },
         .conditional = false,
         .listAnswers = {304, 200},
         .signatureAsked = true},
        {.name = "signed: a kept copy without a signature is not used by a launcher with a key",
         .sign = true,
         .keyOnFirstStart = false,
         .between = removeB,
         .conditional = false,
         .listAnswers = {200},
         .signatureAsked = true},
        {.name = "signed: an older signed list kept and answered 304 is refused as a replay",
         .sign = true,
         .between =
             [](Served& s, EngineHarness& game) {
                 const std::string old = readFileBytes(game.game / keptName);
                 s.publish(gameFiles("second a\n", 2.0));
                 s.etag = "\"v2\"";
                 NextStart newer(game);
                 ASSERT_EQ(newer.h.run(s.server.baseUrl()), JobOutcome::Updated)
                     << newer.h.messages.dump();
                 game.stamp = newer.h.stamp;
                 // Someone with the web host puts the old list back beside the game and answers
                 // 304 to whatever is asked.
                 writeFileBytes(game.game / keptName, old);
                 s.anyCondition = true;
             },
         .outcome = JobOutcome::ManifestFailed,
         .box = "older than the one this game already has",
         .final = gameFiles("second a\n", 2.0)},
        {.name = "signed: an older signed list kept and answered 304 is refused as a replay, its "
                 "compact plan put back too",
         .sign = true,
         .between =
             [](Served& s, EngineHarness& game) {
                 const std::string old = readFileBytes(game.game / keptName);
                 const std::string oldPlan = readFileBytes(game.game / planName);
                 s.publish(gameFiles("second a\n", 2.0));
                 s.etag = "\"v2\"";
                 NextStart newer(game);
                 ASSERT_EQ(newer.h.run(s.server.baseUrl()), JobOutcome::Updated)
                     << newer.h.messages.dump();
                 game.stamp = newer.h.stamp;
                 // Someone with the web host puts the old list back beside the game and answers
                 // 304 to whatever is asked.
                 writeFileBytes(game.game / keptName, old);
                 writeFileBytes(game.game / planName, oldPlan);
                 s.anyCondition = true;
             },
         .outcome = JobOutcome::ManifestFailed,
         .box = "older than the one this game already has",
         .final = gameFiles("second a\n", 2.0)},
    };
}

}  // namespace

TEST(KeptList, TheListIsAskedForWithTheValidatorsOfTheKeptCopy) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        Served s;
        s.sign = row.sign;
        s.validators = row.validators;
        s.publish(gameFiles());
        EngineHarness first;
        if (row.sign && row.keyOnFirstStart) {
            first.context.updateKey = QByteArray::fromStdString(s.key.publicKey().text());
        }
        ASSERT_EQ(first.run(s.server.baseUrl()), JobOutcome::Updated) << first.messages.dump();
        EXPECT_EQ(fs::exists(first.game / keptName), row.validators);
        EXPECT_FALSE(s.listRequest().hasHeader("If-None-Match"));
        if (row.sign) {
            first.context.updateKey = QByteArray::fromStdString(s.key.publicKey().text());
        }
        row.between(s, first);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        s.server.clearRequests();
        s.listAnswers.clear();
        const fs::path planPath = first.game / planName;
        const std::string planBefore = fs::exists(planPath) ? readFileBytes(planPath) : "";
        const std::uint64_t planInode = inodeOf(planPath);

        NextStart next(first);
        EXPECT_EQ(next.h.run(s.server.baseUrl()), row.outcome) << next.h.messages.dump();
        const HttpRequest asked = s.listRequest();
        EXPECT_EQ(asked.header("If-None-Match"), row.conditional ? "\"v1\"" : "");
        EXPECT_EQ(asked.header("If-Modified-Since"), row.conditional ? s.modified : "");
        EXPECT_EQ(s.listAnswers, row.listAnswers);
        EXPECT_EQ(s.signatureAsked(), row.signatureAsked);
        if (row.box.empty()) {
            EXPECT_TRUE(next.h.messages.boxes.empty()) << next.h.messages.dump();
        } else {
            ASSERT_EQ(next.h.messages.boxes.size(), 1u) << next.h.messages.dump();
            EXPECT_TRUE(next.h.messages.boxes[0].text.contains(QString::fromStdString(row.box)))
                << next.h.messages.dump();
        }
        EXPECT_EQ(folderDigests(first.game.path(), {"data.dat", "quarnel-signed.dat"}),
                  contentsOf(row.final));
        EXPECT_FALSE(fs::exists(first.game / (std::string(keptName) + ".part")));
        EXPECT_FALSE(fs::exists(first.game / (std::string(planName) + ".part")));
        // What stays kept is the server's current list with its validators, checked whole.
        const std::optional<KeptList> kept =
            KeptList::read(QString::fromStdString((first.game / keptName).string()));
        ASSERT_EQ(kept.has_value(), row.validators && row.keptWhole);
        // The summary counts what the server sent: no list on 304.
        if (row.outcome == JobOutcome::Updated) {
            const std::int64_t list =
                row.listAnswers.back() == 200
                    ? static_cast<std::int64_t>(fs::file_size(s.dir / "files.xml"))
                    : 0;
            EXPECT_EQ(next.h.summary.bytes, list + fetchedBytes(s.server, s.dir.path()));
        }
        if (kept && row.outcome == JobOutcome::Updated) {
            EXPECT_EQ(kept->bytes, readFileBytes(s.dir / "files.xml"));
            EXPECT_EQ(kept->validators.etag, s.etag);
            EXPECT_EQ(kept->signature.has_value(), row.sign);
        }
        // A compact plan is kept beside the kept list, for exactly it, and says what it says.
        EXPECT_EQ(fs::exists(planPath), row.validators);
        if (row.planUsed) {
            EXPECT_EQ(inodeOf(planPath), planInode);
            EXPECT_EQ(readFileBytes(planPath), planBefore);
        }
        if (kept && row.outcome == JobOutcome::Updated) {
            const std::optional<KeptPlan> plan =
                KeptPlan::read(QString::fromStdString(planPath.string()), keptKey(first));
            ASSERT_TRUE(plan.has_value());
            std::map<std::string, std::string> planned;
            for (const File& entry : plan->set) {
                planned[entry.diskPath().toStdString()] = hexOf(entry.hash);
            }
            EXPECT_EQ(planned, contentsOf(row.final));
            EXPECT_EQ(plan->newest.has_value(), row.sign);
        }
    }
}

// Full check trusts no kept list: it asks without validators, so a server whose validators did
// not move with the list (or one that answers 304 to anything) cannot keep an old list alive.
TEST(KeptList, FullCheckAsksForTheListWithoutValidators) {
    Served s;
    s.anyCondition = true;
    s.publish(gameFiles());
    EngineHarness first;
    ASSERT_EQ(first.run(s.server.baseUrl()), JobOutcome::Updated) << first.messages.dump();
    s.publish(gameFiles("second a\n", 2.0));  // the validators stay "v1"

    NextStart start(first);
    ASSERT_EQ(start.h.run(s.server.baseUrl()), JobOutcome::Updated) << start.h.messages.dump();
    EXPECT_EQ(folderDigests(first.game.path(), {"data.dat"}), contentsOf(gameFiles()));

    s.server.clearRequests();
    s.listAnswers.clear();
    NextStart full(first);
    ASSERT_EQ(full.h.run(s.server.baseUrl(), true), JobOutcome::Updated) << full.h.messages.dump();
    EXPECT_FALSE(s.listRequest().hasHeader("If-None-Match"));
    EXPECT_FALSE(s.listRequest().hasHeader("If-Modified-Since"));
    EXPECT_EQ(s.listAnswers, std::vector<int>{200});
    EXPECT_EQ(folderDigests(first.game.path(), {"data.dat"}),
              contentsOf(gameFiles("second a\n", 2.0)));
}

// The list is asked for gzip-compressed; the cap holds for the decoded bytes, and the progress
// shown counts the bytes received.
TEST(KeptList, ACompressedListIsDecodedAndCappedOnItsDecodedLength) {
    TempDir dir("quarnel-served");
    std::vector<ServedFile> files = gameFiles();
    for (int i = 0; i < 200; ++i) {
        files.push_back(served("Data\\many\\f" + std::to_string(i) + ".txt", "x"));
    }
    writeServerFolder(dir.path(), files);
    const std::string xml = readFileBytes(dir / "files.xml");
    const std::string packed = gzipOf(xml);
    ASSERT_LT(packed.size() * 4, xml.size());
    FaultServer server([&](const HttpRequest& r) {
        if (r.path() != "/files.xml") {
            return serveFolder(dir.path(), r);
        }
        return Reply::http(200, packed, {{"Content-Encoding", "gzip"}});
    });
    struct Case {
        std::int64_t cap;
        JobOutcome outcome;
    };
    for (const Case& c :
         {Case{static_cast<std::int64_t>(xml.size()), JobOutcome::Updated},
          Case{static_cast<std::int64_t>(xml.size()) - 1, JobOutcome::ManifestFailed}}) {
        SCOPED_TRACE(c.cap);
        EngineHarness h;
        h.context.maxManifestBytes = c.cap;
        EXPECT_EQ(h.run(server.baseUrl()), c.outcome) << h.messages.dump();
        ASSERT_GE(server.requestCount(), 1u);
        EXPECT_NE(server.requests().front().header("Accept-Encoding").find("gzip"),
                  std::string::npos);
        const auto& positions = h.display.totalPositions;
        EXPECT_EQ(
            std::find(positions.begin(), positions.end(), static_cast<std::int64_t>(xml.size())),
            positions.end());
        if (c.outcome == JobOutcome::Updated) {
            EXPECT_EQ(folderDigests(h.game.path(), {"data.dat", "quarnel-signed.dat"}),
                      contentsOf(files));
            EXPECT_EQ(h.summary.bytes,
                      static_cast<std::int64_t>(packed.size()) + fetchedBytes(server, dir.path()));
            EXPECT_NE(std::find(positions.begin(), positions.end(),
                                static_cast<std::int64_t>(packed.size())),
                      positions.end());
        } else {
            ASSERT_EQ(h.messages.boxes.size(), 1u);
            EXPECT_TRUE(h.messages.boxes[0].text.contains(QStringLiteral("larger than")));
            EXPECT_FALSE(fs::exists(h.game / "Data"));
        }
        server.clearRequests();
    }
}

namespace {

// A game with a critical file, a `once` file, a folder within a folder and many folders, for the
// start the compact plan decides alone.
std::vector<ServedFile> markedFiles() {
    // Data's own files come before and after those of Data\Sub in path order: one folder, two
    // runs of entries.
    std::vector<ServedFile> files{
        served("Data\\a.txt", "a\n"),     served("Data\\Sub\\c.txt", "c\n"),
        served("Data\\z.txt", "z\n"),     served("crit.dat", "critical\n"),
        served("game.sh", "#!/bin/sh\n"), served("once.cfg", "defaults\n"),
        served("new.txt", "new\n", 2.0)};
    files[3].critical = true;
    files[5].once = true;
    // Enough folders for them to be read side by side on the pool.
    for (int i = 0; i < 24; ++i) {
        files.push_back(served("Many\\d" + std::to_string(i) + "\\f.txt", std::to_string(i)));
    }
    return files;
}

// The paths ('/' between folders) of the .bz2 files the requests since the last clearRequests
// fetched.
std::set<std::string> fetchedPaths(const FaultServer& server) {
    const Traffic traffic = trafficOf(server.requests());
    std::vector<std::string> names = traffic.gets;
    for (const auto& batch : traffic.batches) {
        names.insert(names.end(), batch.begin(), batch.end());
    }
    std::set<std::string> out;
    for (std::string name : names) {
        if (name.ends_with(".bz2")) {
            name = name.substr(name.starts_with('/') ? 1 : 0);
            std::replace(name.begin(), name.end(), '\\', '/');
            out.insert(name.substr(0, name.size() - 4));
        }
    }
    return out;
}

struct UnchangedRow {
    std::string name;
    std::function<void(EngineHarness& game)> between;
    std::set<std::string> fetched = {};
    bool fullCheck = false;
    std::map<std::string, std::string> kept = {};  // files left as the row made them: path -> text
};

}  // namespace

// A start the server answers 304 for decides from the compact plan alone when every file is
// current; whatever it cannot decide there (a missing file, a critical file that differs, an
// entry newer than the stamp, a full check, a plan that names a path outside the game) goes the
// whole way and ends exactly as it would have without the compact plan.
TEST(KeptList, AnUnchangedStartIsDecidedFromTheCompactPlanOrGoesTheWholeWay) {
    const std::vector<UnchangedRow> rows{
        {.name = "nothing changed: nothing fetched", .between = [](EngineHarness&) {}},
        {.name = "a leftover temporary file is removed, nothing fetched",
         .between =
             [](EngineHarness& game) {
                 writeFileBytes(game.game / "Data/Sub/.quarnel-0123456789abcdef.part", "cut");
             }},
        {.name = "a missing file is fetched",
         .between = [](EngineHarness& game) { fs::remove(game.game / "Data/a.txt"); },
         .fetched = {"Data/a.txt"}},
        {.name = "a missing file of a folder's second run is fetched",
         .between = [](EngineHarness& game) { fs::remove(game.game / "Data/z.txt"); },
         .fetched = {"Data/z.txt"}},
        {.name = "a missing file of one of many folders is fetched",
         .between = [](EngineHarness& game) { fs::remove(game.game / "Many/d17/f.txt"); },
         .fetched = {"Many/d17/f.txt"}},
        {.name = "a missing folder's file is fetched",
         .between = [](EngineHarness& game) { fs::remove_all(game.game / "Data/Sub"); },
         .fetched = {"Data/Sub/c.txt"}},
        {.name = "a file replaced by a link to nowhere is fetched",
         .between =
             [](EngineHarness& game) {
                 fs::remove(game.game / "game.sh");
                 fs::create_symlink("nowhere", game.game / "game.sh");
             },
         .fetched = {"game.sh"}},
        {.name = "a critical file of the same size that differs is fetched",
         .between = [](EngineHarness& game) { flipByte(game, "crit.dat", 2); },
         .fetched = {"crit.dat"}},
        {.name = "a missing once file is fetched",
         .between = [](EngineHarness& game) { fs::remove(game.game / "once.cfg"); },
         .fetched = {"once.cfg"}},
        {.name = "a changed once file stays",
         .between =
             [](EngineHarness& game) { writeFileBytes(game.game / "once.cfg", "player's\n"); },
         .kept = {{"once.cfg", "player's\n"}}},
        {.name = "an entry newer than the stamp goes to the install record, which spares it",
         .between = [](EngineHarness& game) { game.stamp = 1.5; }},
        {.name = "a full check hashes every file",
         .between = [](EngineHarness& game) { flipByte(game, "Data/a.txt", 2); },
         .fetched = {"Data/a.txt"},
         .fullCheck = true},
        {.name = "a compact plan naming a path outside the game is refused",
         .between =
             [](EngineHarness& game) {
                 File outside;
                 outside.path = QStringLiteral("..\\outside.txt");
                 const QString plan = QString::fromStdString((game.game / planName).string());
                 ASSERT_TRUE(
                     KeptPlan::write(plan, keptKey(game), std::nullopt, FileSet{outside}, File{}));
                 fs::remove(game.game / "Data/a.txt");
             },
         .fetched = {"Data/a.txt"}},
    };
    for (const UnchangedRow& row : rows) {
        SCOPED_TRACE(row.name);
        Served s;
        s.publish(markedFiles());
        EngineHarness first;
        ASSERT_EQ(first.run(s.server.baseUrl()), JobOutcome::Updated) << first.messages.dump();
        ASSERT_EQ(first.stamp, 2.0);
        row.between(first);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        s.server.clearRequests();
        s.listAnswers.clear();

        NextStart next(first);
        EXPECT_EQ(next.h.run(s.server.baseUrl(), row.fullCheck), JobOutcome::Updated)
            << next.h.messages.dump();
        // Full check asks for the list whole.
        EXPECT_EQ(s.listAnswers, std::vector<int>{row.fullCheck ? 200 : 304});
        EXPECT_EQ(fetchedPaths(s.server), row.fetched);
        EXPECT_TRUE(next.h.messages.boxes.empty()) << next.h.messages.dump();
        std::map<std::string, std::string> expected = contentsOf(markedFiles());
        for (const auto& [path, text] : row.kept) {
            expected[path] = md5Hex(text);
        }
        EXPECT_EQ(folderDigests(first.game.path(), {"data.dat", "quarnel-signed.dat"}), expected);
        EXPECT_EQ(next.h.summary.checked, markedFiles().size());
        EXPECT_EQ(next.h.summary.toFetch, row.fetched.size());
        EXPECT_EQ(next.h.display.status, row.fetched.empty()
                                             ? QStringLiteral("All files are up to date")
                                             : QStringLiteral("You may start the game"));
        EXPECT_TRUE(next.h.display.statuses.contains(QStringLiteral("Checking files")));
        // The check's bar starts at 0, and the taskbar never stands past its total.
        const std::vector<std::int64_t>& totals = next.h.display.totalPositions;
        const auto checkStart = std::find(totals.begin(), totals.end(), 0);
        EXPECT_NE(checkStart, totals.end());
        for (const auto& [completed, total] : next.h.taskbar.values) {
            EXPECT_LE(completed, total);
        }
    }
}

// A start answered 304 reads only the kept copy's head: that head still says what the list's root
// carries (its label and channel), signature or none.
TEST(KeptList, TheHeadCarriesTheRootOfTheKeptList) {
    TempDir dir("quarnel-kept");
    const QString file = QString::fromStdString((dir / "kept").string());
    for (const bool signature : {false, true}) {
        KeptList kept;
        kept.address = "http://127.0.0.1/game/channels/beta/files.xml";
        kept.validators.etag = "\"v1\"";
        if (signature) {
            kept.signature = std::string(200, 's');
        }
        kept.bytes =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<files label=\"1.4.2 &amp; more\" channel=\"beta\">\n" +
            std::string(40000, ' ') + "</files>\n";
        ASSERT_TRUE(kept.write(file));
        const std::optional<KeptList> head = KeptList::readHead(file);
        ASSERT_TRUE(head.has_value());
        EXPECT_EQ(head->bytes, "");
        EXPECT_EQ(manifestLabel(head->listHead), "1.4.2 & more");
        EXPECT_EQ(manifestRootAttribute(head->listHead, "channel"), "beta");
    }
}
