// Patch updates end to end: servers made by quarnel-publish (two versions of a game), served by
// PHP on loopback, and quarnel-update bringing a folder from the first version to the second.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/ManifestWriter.h"
#include "common/Md5.h"
#include "engine/EngineHarness.h"
#include "publish/patch/makePatch.h"
#include "support/TestSupport.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

// Each test publishes the first version of a small game, serves the folder with PHP and runs
// quarnel-update in a temporary game folder. Most then publish the second version into the same
// server folder, while PHP keeps running, and update again. TwoVersions holds the source, server
// and history folders and takes the two sides of each Edit in turn: before in its constructor,
// after in second(). The client has to run between the two publications, or its folder would have
// no old file to patch. Results are judged by exit code, printed summary, file content and the
// server's log.
RunResult update(const fs::path& game, std::vector<std::string> args) {
    args.insert(args.begin(), programPath("quarnel-update").string());
    RunOptions options;
    options.workDir = game;
    options.timeout = std::chrono::seconds(120);
    return runProgram(args, options);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Text and binary in turns, so that a patch has something to find at a distance.
std::string mixed(std::size_t n, unsigned seed) {
    std::string out;
    for (unsigned part = 0; out.size() < n; ++part) {
        out += part % 2 ? noise(4096, seed + part) : wordText(8192, seed + part);
    }
    // With parts of the lengths asked for, 262144 bytes take 21 pairs of 12288, which is 258048,
    // and then 4096 bytes of the next text part, whose other half is cut off here.
    out.resize(n);
    return out;
}

// "Summary: …, B bytes received, …": B.
long long bytesReceived(const std::string& out) {
    // Searches backwards from the end of the output. In "2 fetched, 512 bytes received" the end is
    // the space after 512, the nearest comma and space before it lie just after "fetched", and
    // adding 2 lands on the 5. The phrase must be present with such a separator before the number.
    const std::size_t end = out.rfind(" bytes received");
    const std::size_t start = out.rfind(", ", end) + 2;
    return std::stoll(out.substr(start, end - start));
}

// The files of the first version and what each edit makes of them in the second.
struct Edit {
    // Relative, with forward slashes; the same path is used under the source folder and the game
    // folder.
    std::string path;
    std::string before;
    std::string after;
    bool patched;  // a patch is expected to bring it
};

std::vector<Edit> edits() {
    // Six of the files start from this same content under different paths. The two versions of
    // small.txt have equal length, so a size comparison alone cannot tell them apart.
    const std::string base = mixed(256 * 1024, 1);
    return {
        {"data/overwrite.pak", base, std::string(base).replace(9000, 700, noise(700, 2)), true},
        {"data/insertion.pak", base, std::string(base).insert(100000, wordText(3000, 3)), true},
        {"data/deletion.pak", base, std::string(base).erase(50000, 30000), true},
        {"truncation.bin", base, base.substr(0, 150000), true},
        {"unchanged.bin", base, base, false},
        {"shrinks.bin", base, std::string(), false},
        {"small.txt", "version 1\n", "version 2\n", false},
    };
}

// A game published twice into one server folder (its history in a folder of its own).
struct TwoVersions {
    TempDir source{"quarnel-source"};
    TempDir server{"quarnel-server"};
    TempDir history{"quarnel-history"};

    // Publishes the first version at once, so a server made from this folder afterwards has a
    // complete game to offer.
    explicit TwoVersions(const std::vector<Edit>& files,
                         const std::vector<std::string>& extra = {}) {
        std::vector<GameFile> first;
        for (const Edit& e : files) {
            first.push_back({e.path, e.before});
        }
        writeGameFolder(source.path(), first);
        publish(extra);
    }
    // Overwrites the source files in place and publishes again. Options such as signing or the
    // history length are not remembered from the constructor, so the caller passes them again.
    void second(const std::vector<Edit>& files, const std::vector<std::string>& extra = {}) {
        for (const Edit& e : files) {
            writeFileBytes(source / e.path, e.after);
        }
        publish(extra);
    }
    RunResult publish(const std::vector<std::string>& extra) {
        // Both publications name the same history folder, which is what links the second version
        // to the first. The extra options go after these.
        std::vector<std::string> args = {"--history", history.path().string(), "--patch-level",
                                         "9"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = publishGame(source.path(), server.path(), args);
        // An exception is used because googletest's fatal assertions need a function returning
        // void, which neither this one nor the constructor calling it can offer.
        if (r.exitCode != 0) {
            throw std::runtime_error("publishing failed: " + r.err);
        }
        return r;
    }
};

TEST(PatchUpdate, EveryEditEndsByteForByteWhetherTheDigestWasHashedOrRecorded) {
    const std::vector<Edit> files = edits();
    TwoVersions v(files);
    // Declared after the published folders and so destroyed before them: the server stops before
    // its folder is removed.
    PhpServer php(v.server.path());
    TempDir recorded("quarnel-game");
    TempDir hashed("quarnel-game");
    // Both folders get the first version here, before the second is published further down.
    for (const fs::path& game : {recorded.path(), hashed.path()}) {
        const RunResult r = update(game, {php.baseUrl()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // A local file that is neither version: fetched whole.
    writeFileBytes(recorded / "data/overwrite.pak", mixed(256 * 1024, 99));
    // The same foreign content goes into both folders, so the plain run and the full check face
    // the same starting point.
    writeFileBytes(hashed / "data/overwrite.pak", mixed(256 * 1024, 99));
    // The lambda runs on the spot. It publishes the second version, which the server offers from
    // here on, and downloads it into an empty folder without patches. The folder goes away at
    // once; the result stays as the yardstick for bytes received.
    const RunResult full = [&] {
        TempDir fresh("quarnel-game");
        v.second(files);
        return update(fresh.path(), {"--no-patches", php.baseUrl()});
    }();
    ASSERT_EQ(full.exitCode, 0) << full.err;

    for (const bool fullCheck : {false, true}) {
        SCOPED_TRACE(fullCheck ? "hashed by the check" : "from the install record");
        const fs::path game = fullCheck ? hashed.path() : recorded.path();
        std::vector<std::string> args = {php.baseUrl()};
        if (fullCheck) {
            // The option goes in front of the server address.
            args.insert(args.begin(), "--full-check");
        }
        const RunResult r = update(game, args);
        ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
        EXPECT_EQ(folderDigests(game, {"data.dat"}), folderDigests(v.source.path()));
        // overwrite.pak was neither version; the other three large edits came as patches.
        EXPECT_TRUE(has(r.out, "3 patched, ")) << r.out;
        EXPECT_TRUE(has(r.out, "bytes saved by patches")) << r.out;
        EXPECT_TRUE(has(r.out, "Downloading data/insertion.pak\n")) << r.out;
        // A patched run still fetches overwrite.pak whole, so the bound is a moderate three
        // quarters. Multiplying first matters in integers: 3 / 4 on its own would be 0.
        EXPECT_LT(bytesReceived(r.out), bytesReceived(full.out) * 3 / 4);
        EXPECT_EQ(r.err, "");
    }
}

TEST(PatchUpdate, AClientWithoutPatchesAndAServerWithoutThemBothEndCorrect) {
    const std::vector<Edit> files = edits();
    // The rounds mirror each other. In the first the list exists and the client does not ask for
    // it; in the second the client asks for a list that is not there and must still finish with
    // the right files.
    for (const bool serverHasPatches : {true, false}) {
        SCOPED_TRACE(serverHasPatches ? "--no-patches client" : "server without patches.xml");
        const std::vector<std::string> history =
            serverHasPatches ? std::vector<std::string>{}
                             : std::vector<std::string>{"--patch-history", "0"};
        TwoVersions v(files, history);
        PhpServer php(v.server.path());
        TempDir game("quarnel-game");
        ASSERT_EQ(update(game.path(), {php.baseUrl()}).exitCode, 0);
        // Passes the same history option as the first publication, so that a server meant to be
        // without patches does not gain them now.
        v.second(files, history);
        EXPECT_EQ(fs::exists(v.server / "patches.xml"), serverHasPatches);
        std::vector<std::string> args = {php.baseUrl()};
        if (serverHasPatches) {
            args.insert(args.begin(), "--no-patches");
        }
        const RunResult r = update(game.path(), args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(folderDigests(game.path(), {"data.dat"}), folderDigests(v.source.path()));
        EXPECT_FALSE(has(r.out, "patched")) << r.out;
        // The client without patches never asks for the list.
        EXPECT_EQ(has(php.log(), "/patches.xml"), !serverHasPatches) << php.log();
    }
}

// Nothing is published in between, so the full check finds each file as the server describes it.
// The log covers both runs, which shows that a first install into an empty folder does not ask for
// the list either.
TEST(PatchUpdate, AnUnchangedStartAsksForNoPatchList) {
    TwoVersions v(edits());
    PhpServer php(v.server.path());
    TempDir game("quarnel-game");
    ASSERT_EQ(update(game.path(), {php.baseUrl()}).exitCode, 0);
    ASSERT_EQ(update(game.path(), {"--full-check", php.baseUrl()}).exitCode, 0);
    EXPECT_FALSE(has(php.log(), "/patches.xml")) << php.log();
}

// Patches the server holds wrongly: each falls back to the whole file in the same run.
TEST(PatchUpdate, ABadPatchFallsBackToTheWholeFile) {
    // Each entry alters the server folder after the second publication. The reason is text
    // expected in the client's output, which ties the fallback to the intended cause.
    struct Damage {
        const char* name;
        const char* reason;  // in the line quarnel-update prints
        void (*apply)(const fs::path& server, const Edit& edit);
    };
    const std::vector<Damage> damages = {
        {"a damaged byte", "not used",
         [](const fs::path& server, const Edit&) {
             // Every file under patches is changed, at whatever depth it lies. Flipping one bit
             // keeps the length, so the size in the list still fits.
             for (const auto& f : fs::recursive_directory_iterator(server / "patches")) {
                 if (f.is_regular_file()) {
                     std::string bytes = readFileBytes(f.path());
                     bytes[bytes.size() / 2] ^= 0x20;
                     writeFileBytes(f.path(), bytes);
                 }
             }
         }},
        {"missing", "404",
         [](const fs::path& server, const Edit&) { fs::remove_all(server / "patches"); }},
        {"decodes to the wrong bytes", "digest",
         [](const fs::path& server, const Edit& edit) {
             // A sound patch from the old version to other content of the new one's length.
             std::string other = edit.after;
             // One flipped bit keeps the length. The patch made from this decodes without error
             // against the old file and gives the right number of bytes, leaving the digest as the
             // sole difference.
             other[100] ^= 1;
             const std::string patch = *makePatch(edit.before, other, 3);
             std::string list = readFileBytes(server / "patches.xml");
             // The search text is six characters long, so adding 6 lands on the first digit, and
             // the next quote ends the number. The size must follow the substituted patch, or a
             // mismatch there could be the reason for the refusal instead of the digest. Taking
             // the first match is enough because a single file is published.
             const std::size_t at = list.find("size=\"") + 6;
             list.replace(at, list.find('"', at) - at, std::to_string(patch.size()));
             writeFileBytes(server / "patches.xml", list);
             for (const auto& f : fs::recursive_directory_iterator(server / "patches")) {
                 if (f.is_regular_file()) {
                     writeFileBytes(f.path(), patch);
                 }
             }
         }},
    };
    const std::string base = mixed(256 * 1024, 5);
    const Edit edit{"level.pak", base, std::string(base).replace(4000, 300, noise(300, 6)), true};
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TwoVersions v({edit});
        PhpServer php(v.server.path());
        TempDir game("quarnel-game");
        ASSERT_EQ(update(game.path(), {php.baseUrl()}).exitCode, 0);
        v.second({edit});
        ASSERT_TRUE(fs::exists(v.server / "patches.xml"));
        // The damage has to come after the second publication, which creates the patches, and
        // before the update that would use them.
        damage.apply(v.server.path(), edit);
        const RunResult r = update(game.path(), {php.baseUrl()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFileBytes(game / "level.pak"), edit.after);
        EXPECT_TRUE(has(r.out, "Patch for \"level.pak\" not used")) << r.out;
        EXPECT_TRUE(has(r.out, damage.reason)) << r.out;
        // The fallback counts as an ordinary fetch and not as a failure, in keeping with the exit
        // code of 0.
        EXPECT_TRUE(has(r.out, "1 fetched, 0 failed")) << r.out;
        EXPECT_EQ(r.err, "");  // no box
        // Counting the names shows whether the refused patch left a temporary file beside the
        // game.
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(game.path())) {
            names.push_back(f.path().filename().string());
        }
        EXPECT_EQ(names.size(), 3u) << "level.pak, data.dat and the install record only";
    }
}

// The rate shown once the patches are in counts only what the whole files bring, from their own
// start: the patch (megabytes in a moment) is not a rate of the files after it. The server sends
// the whole file at a known pace, so no reading after the patches may pass it, however slow the
// machine.
TEST(PatchUpdate, TheFirstRateAfterThePatchesIsTheRateReceived) {
    const std::string base = noise(3 << 20, 41);
    std::string changed = base;
    changed.replace(changed.size() - (5 << 18), 5 << 18, noise(5 << 18, 42));
    const Edit level{"level.pak", base, changed, true};
    const std::string movie = noise(3 << 19, 43);  // new in the second version: whole
    TwoVersions v({level});
    FaultServer server([&](const HttpRequest& r) {
        const Reply whole = serveFolder(v.server.path(), r);
        // The whole file comes in a batch: 16 KiB every 20 ms, at most 800 KiB a second.
        return r.method == "POST"
                   ? Reply::ok(whole.body()).slowly(16 << 10, std::chrono::milliseconds(20))
                   : whole;
    });
    EngineHarness h;
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    writeFileBytes(v.source / "movie.bin", movie);
    v.second({level});
    h.display.rateReadings.clear();
    server.clearRequests();

    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    EXPECT_EQ(readFileBytes(h.game / "level.pak"), changed);
    EXPECT_EQ(readFileBytes(h.game / "movie.bin"), movie);
    EXPECT_EQ(h.summary.patched, 1u);
    const Traffic traffic = trafficOf(server.requests());
    EXPECT_EQ(traffic.batches, (std::vector<std::vector<std::string>>{{"movie.bin.bz2"}}));

    // The readings of the last step that shows any (the rate is cleared as a step begins and as
    // the job ends).
    const auto& readings = h.display.rateReadings;
    const auto last = std::find_if(readings.rbegin(), readings.rend(),
                                   [](const std::optional<double>& r) { return r.has_value(); });
    ASSERT_NE(last, readings.rend()) << "no reading while the whole file arrived";
    const auto cleared = std::find(last, readings.rend(), std::nullopt);
    const double pace = (16 << 10) / 0.020;
    for (auto it = cleared.base(); it != last.base(); ++it) {
        EXPECT_LE(**it, pace * 1.25) << "reading " << (it - readings.begin());
    }
}

// The patches leave together: with the first patch's answer held back three seconds, every
// other patch is asked for before it has come, and each file ends as the second version has it.
TEST(PatchUpdate, ThePatchesAreAskedForTogether) {
    std::vector<Edit> files = edits();
    TwoVersions v(files);
    using Clock = std::chrono::steady_clock;
    std::mutex lock;
    std::vector<Clock::time_point> patchesAsked;
    bool holdFirst = false;
    FaultServer server([&](const HttpRequest& r) {
        Reply reply = serveFolder(v.server.path(), r);
        if (r.path().rfind("/patches/", 0) == 0) {
            std::lock_guard held(lock);
            patchesAsked.push_back(Clock::now());
            if (holdFirst && patchesAsked.size() == 1) {
                reply.delayFirst(std::chrono::milliseconds(3000));
            }
        }
        return reply;
    });
    EngineHarness h;
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    v.second(files);
    holdFirst = true;

    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    for (const Edit& e : files) {
        EXPECT_EQ(readFileBytes(h.game / e.path), e.after) << e.path;
    }
    EXPECT_EQ(h.summary.patched, 4u);
    std::lock_guard held(lock);
    ASSERT_EQ(patchesAsked.size(), 4u);
    for (const Clock::time_point asked : patchesAsked) {
        EXPECT_LT(asked - patchesAsked.front(), std::chrono::milliseconds(2500))
            << "a patch was asked for only after the first one's answer";
    }
}

// A launcher that carries the operator's key uses only a patch list signed with it.
TEST(PatchUpdate, ASignedServerOffersPatchesOnlyWithAMatchingSignature) {
    TempDir keys("quarnel-keys");
    const RunResult made = runProgram({programPath("quarnel-publish").string(), "--keygen",
                                       (keys / "game.key").string(), "--no-passphrase"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The private key goes to the file named on the command line, while the public key is printed
    // and saved here. The pair is made once and serves both rounds.
    writeFileBytes(keys / "game.pub", made.out);
    const std::string base = mixed(256 * 1024, 8);
    const Edit edit{"level.pak", base, std::string(base).replace(7000, 200, noise(200, 9)), true};
    for (const bool tampered : {false, true}) {
        SCOPED_TRACE(tampered ? "patches.xml.sig of other bytes" : "signed");
        // Given to both publications, so the list made by the second one is signed as well.
        const std::vector<std::string> sign = {"--sign", (keys / "game.key").string()};
        TwoVersions v({edit}, sign);
        PhpServer php(v.server.path());
        TempDir game("quarnel-game");
        const std::vector<std::string> args = {"--public-key", (keys / "game.pub").string(),
                                               php.baseUrl()};
        ASSERT_EQ(update(game.path(), args).exitCode, 0);
        v.second({edit}, sign);
        ASSERT_TRUE(fs::exists(v.server / "patches.xml.sig"));
        if (tampered) {
            std::string list = readFileBytes(v.server / "patches.xml");
            // An XML comment leaves the list well formed and its meaning unchanged, so the
            // signature over the bytes is all that can reject it. The space at the end of the
            // search text keeps it from matching a longer element name such as the plural.
            list.insert(list.find("<patch "), "<!-- -->");
            writeFileBytes(v.server / "patches.xml", list);
        }
        const RunResult r = update(game.path(), args);
        // Success is required in both rounds: a refused list costs the saving, not the update, and
        // the file then arrives whole.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFileBytes(game / "level.pak"), edit.after);
        EXPECT_EQ(has(r.out, "1 patched"), !tampered) << r.out;
        EXPECT_EQ(has(r.out, "Patch list not used ("), tampered) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace quarnel::test
