// Whole update jobs with and without the operator's public key, against real servers on loopback:
// PHP's built-in server, and the recording server where the exact requests matter. Every server
// folder is made by quarnel-publish; forgeries are made the way an attacker with the web host
// would: new bytes, a recomputed digest, the old signature.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <ctime>

#include <QStringList>
#include <algorithm>

#include "common/StoredStamp.h"
#include "engine/EngineHarness.h"
#include "engine/job/checkSignedManifest.h"
#include "signing/ManifestSignature.h"
#include "signing/SigningKey.h"
#include "support/LauncherFile.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

const std::vector<GameFile> game = {
    {"game.sh", "#!/bin/sh\necho game\n"},
    {"Data/config.ini", "[video]\nwidth=800\n"},
    {"Data/level one.map", std::string(30000, 'm')},
    {"saves/settings.cfg", "player settings\n"},
};

std::string keyText(const fs::path& keyFile) {
    return SigningKey::load(keyFile, [] { return std::optional<std::string>(); })
        .publicKey()
        .text();
}

// A game published by quarnel-publish with the operator's key, and the launcher it belongs to.
struct SignedGame {
    TempDir dir{"quarnel-signed"};
    fs::path source = dir / "source";
    fs::path server = dir / "server";
    fs::path key = dir / "game.key";
    fs::path otherKey = dir / "other.key";
    fs::path launcher = dir / "quarnel-launcher";
    std::string program = "launcher, first version";  // the launcher's bytes before its bundle

    SignedGame() {
        for (const fs::path& k : {key, otherKey}) {
            const RunResult made = runProgram({programPath("quarnel-publish").string(), "--keygen",
                                               k.string(), "--no-passphrase"});
            if (made.exitCode != 0) {
                throw std::runtime_error("--keygen failed: " + made.err);
            }
        }
        writeGameFolder(source, game);
        publish({"--sign", key.string()});
    }

    // Publishes with the launcher, which carries the public key of the key it is signed with (a
    // launcher with another key or none is refused); a run without --sign says --unsigned.
    void publish(std::vector<std::string> args) const {
        const auto sign = std::find(args.begin(), args.end(), "--sign");
        if (sign == args.end()) {
            args.push_back("--unsigned");
        } else {
            writeLauncherFile(launcher, program, "http://127.0.0.1/game/", keyText(*(sign + 1)));
        }
        args.insert(args.end(), {"--self", launcher.string()});
        const RunResult run = publishGame(source, server, args);
        if (run.exitCode != 0) {
            throw std::runtime_error("publishing failed: " + run.err);
        }
    }

    // A harness whose launcher is the published one and that carries `withKey`'s public key.
    void prepare(EngineHarness& h, const std::optional<fs::path>& withKey) const {
        writeFileBytes(h.game / "quarnel-launcher", readFileBytes(launcher));
        if (withKey) {
            h.context.updateKey = QByteArray::fromStdString(keyText(*withKey));
        }
    }
};

// Replaces the hash and size of the entry `path` (or of the self element) in files.xml and the
// served .bz2 by `content`, as someone who controls the web host but not the key would.
void forge(const fs::path& server, const std::string& path, const std::string& content) {
    const std::string stream = bzip2Compress(content);
    writeFileBytes(server / (path + ".bz2"), stream);
    std::string xml = readFileBytes(server / "files.xml");
    // The publisher writes path="..." size="N" hash="32 hex digits" in this order.
    const std::string start = "path=\"" + path + "\" size=\"";
    const std::size_t at = xml.find(start);
    if (at == std::string::npos) {
        throw std::runtime_error("no entry " + path + " to forge");
    }
    const std::size_t sizeAt = at + start.size();
    const std::size_t hashAt = xml.find("\" hash=\"", sizeAt) + 8;
    std::string forged = xml.substr(0, sizeAt) + std::to_string(stream.size()) + "\" hash=\"" +
                         md5Hex(content) + xml.substr(hashAt + 32);
    writeFileBytes(server / "files.xml", forged);
}

std::vector<std::string> getsOf(const FaultServer& server) {
    std::vector<std::string> gets;
    for (const HttpRequest& r : server.requests()) {
        gets.push_back(r.method + " " + r.target);
    }
    return gets;
}

// What the player sees after a refused list: one box, the failed-list status, both buttons
// enabled, labels hidden, bars full.
void expectRefusedAsFailedList(const EngineHarness& h, const std::string& textPart) {
    ASSERT_EQ(h.messages.boxes.size(), 1u) << h.messages.dump();
    EXPECT_EQ(h.messages.boxes[0].caption, QStringLiteral("Unable to download..."));
    EXPECT_EQ(h.messages.boxes[0].icon, MessageIcon::Error);
    EXPECT_TRUE(h.messages.boxes[0].text.contains(QString::fromStdString(textPart)))
        << h.messages.dump();
    EXPECT_EQ(h.display.status, QStringLiteral("Could not update files"));
    EXPECT_EQ(h.display.statusTag, 3);
    EXPECT_EQ(h.display.buttons, (std::vector<bool>{false, true}));
    EXPECT_FALSE(h.display.labelsVisible);
    EXPECT_EQ(h.display.fileMax, 1);
    EXPECT_EQ(h.display.filePosition, 1);
    EXPECT_EQ(h.display.totalMaximum, 1);
    EXPECT_EQ(h.display.totalPos, 1);
    EXPECT_TRUE(h.process.exits.empty());
    EXPECT_EQ(h.process.terminations.load(), 0);
}

// The next start of the player of `earlier`: the same game folder, launcher and stamp, fresh
// front ends.
void followOn(EngineHarness& next, const EngineHarness& earlier) {
    next.context = earlier.context;
    next.context.handoff = &next.handoff;
    next.context.messages = &next.messages;
    next.context.process = &next.process;
    next.stamp = earlier.stamp;
}

}  // namespace

TEST(SignedUpdate, ASignedListIsReadAndTheGameUpdated) {
    SignedGame signedGame;
    PhpServer php(signedGame.server);
    EngineHarness h;
    signedGame.prepare(h, signedGame.key);

    ASSERT_EQ(h.run(php.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
    EXPECT_EQ(folderDigests(h.game.path(), {"data.dat", "quarnel-signed.dat", "quarnel-launcher"}),
              folderDigests(signedGame.source));
    EXPECT_EQ(h.display.status, QStringLiteral("You may start the game"));
    EXPECT_GT(h.stamp, 0.0);
    EXPECT_EQ(readStoredStamp(h.context.gameFolder, h.gameExe), h.stamp);
}

// Each case starts from a game installed from the signed server, then changes the server the
// way the case says, so that a launcher that took the list would replace files (and itself).
TEST(SignedUpdate, AListNotSignedByTheGamesKeyChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(SignedGame&)> tamper;
        std::string reason;  // in the box text
        std::vector<std::string> requests;
        bool damagedLauncherKey = false;
    };
    const std::vector<std::string> listAndSignature = {"GET /files.xml", "GET /files.xml.sig"};
    const auto changeSource = [](SignedGame& g) {
        writeFileBytes(g.source / "Data/config.ini", "[video]\nwidth=1920\n");
        g.program = "launcher, second version";
    };
    const std::vector<Case> cases = {
        {"forged file and launcher, digests recomputed, old signature",
         [](SignedGame& g) {
             forge(g.server, "Data/config.ini", "[video]\nwidth=1\nexec=evil\n");
             forge(g.server, "quarnel-launcher", "#!/bin/sh\nevil\n");
         },
         "signature does not match the list", listAndSignature},
        {"signed by another key",
         [&](SignedGame& g) {
             changeSource(g);
             g.publish({"--sign", g.otherKey.string()});
         },
         "signed by another key", listAndSignature},
        {"no signature file",
         [&](SignedGame& g) {
             changeSource(g);
             g.publish({"--sign", g.key.string()});
             fs::remove(g.server / "files.xml.sig");
         },
         "no signature file", listAndSignature},
        {"truncated signature",
         [&](SignedGame& g) {
             changeSource(g);
             g.publish({"--sign", g.key.string()});
             const std::string sig = readFileBytes(g.server / "files.xml.sig");
             writeFileBytes(g.server / "files.xml.sig", sig.substr(0, sig.size() - 20));
         },
         "damaged signature file", listAndSignature},
        {"the previous list's signature",
         [&](SignedGame& g) {
             const std::string previous = readFileBytes(g.server / "files.xml.sig");
             changeSource(g);
             g.publish({"--sign", g.key.string()});
             writeFileBytes(g.server / "files.xml.sig", previous);
         },
         "signature does not match the list", listAndSignature},
        {"launcher's own key damaged",
         [&](SignedGame& g) {
             changeSource(g);
             g.publish({"--sign", g.key.string()});
         },
         "the launcher's own key is damaged",
         {"GET /files.xml"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedGame signedGame;
        FaultServer server([&](const HttpRequest& r) { return serveFolder(signedGame.server, r); });
        EngineHarness h;
        signedGame.prepare(h, signedGame.key);
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        const auto installed = folderDigests(h.game.path());
        const double stamp = h.stamp;

        c.tamper(signedGame);
        server.clearRequests();
        // The next start of the same launcher in the same game folder.
        EngineHarness again;
        again.context.gameFolder = h.context.gameFolder;
        again.context.launcherPath = h.context.launcherPath;
        again.context.updateKey =
            c.damagedLauncherKey ? std::optional<QByteArray>("ed25519 AAAA") : h.context.updateKey;
        again.stamp = stamp;
        EXPECT_EQ(again.run(server.baseUrl()), JobOutcome::ManifestFailed);
        expectRefusedAsFailedList(
            again, "The update list is not signed by the game's key (" + c.reason + ")");
        EXPECT_NE(again.failureDetail.toStdString().find(c.damagedLauncherKey ? "public key"
                                                                              : "files.xml.sig"),
                  std::string::npos)
            << again.failureDetail.toStdString();
        // Nothing checked, fetched or replaced: only the list (and its signature) was asked for,
        // the game folder is as installed (no new launcher beside the old one, no script) and
        // the stored stamp stands.
        EXPECT_EQ(getsOf(server), c.requests);
        EXPECT_EQ(folderDigests(h.game.path()), installed);
        EXPECT_EQ(again.stamp, stamp);
        EXPECT_EQ(readStoredStamp(h.context.gameFolder, h.gameExe), stamp);
    }
}

TEST(SignedUpdate, AReplayedOlderSignedListIsRefused) {
    // The replay comes after the player took the fix, or after the fix's fetch failed (data.dat
    // then still holds the first list's stamp, but the newer signed list was accepted).
    for (const bool fixFailed : {false, true}) {
        SCOPED_TRACE(fixFailed ? "the fix's fetch failed" : "the fix was taken");
        SignedGame signedGame;
        PhpServer php(signedGame.server);
        EngineHarness h;
        signedGame.prepare(h, signedGame.key);
        ASSERT_EQ(h.run(php.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        const std::string oldList = readFileBytes(signedGame.server / "files.xml");
        const std::string oldSignature = readFileBytes(signedGame.server / "files.xml.sig");
        const std::string oldConfig = readFileBytes(signedGame.source / "Data/config.ini");

        // The operator publishes a fix; the player takes it, or one of its files is broken on
        // the way.
        writeFileBytes(signedGame.source / "Data/config.ini", "[video]\nwidth=1024\nfixed=1\n");
        signedGame.publish({"--sign", signedGame.key.string()});
        if (fixFailed) {
            writeFileBytes(signedGame.server / "Data/config.ini.bz2", "BZh91AY&SY broken");
        }
        EngineHarness second;
        followOn(second, h);
        if (fixFailed) {
            EXPECT_NE(second.run(php.baseUrl()), JobOutcome::Updated);
            ASSERT_EQ(readStoredStamp(h.context.gameFolder, h.gameExe), h.stamp);
            ASSERT_EQ(readFileBytes(h.game / "Data/config.ini"), oldConfig);
        } else {
            ASSERT_EQ(second.run(php.baseUrl()), JobOutcome::Updated) << second.messages.dump();
            ASSERT_GT(second.stamp, h.stamp);
        }
        const auto fixed = folderDigests(h.game.path());

        // Someone with the web host puts the old, genuinely signed list back, with its old file.
        writeFileBytes(signedGame.server / "files.xml", oldList);
        writeFileBytes(signedGame.server / "files.xml.sig", oldSignature);
        writeFileBytes(signedGame.server / "Data/config.ini.bz2", bzip2Compress(oldConfig));
        for (bool fullCheck : {false, true}) {
            SCOPED_TRACE(fullCheck ? "full check" : "start-up job");
            EngineHarness third;
            followOn(third, second);
            EXPECT_EQ(third.run(php.baseUrl(), fullCheck), JobOutcome::ManifestFailed);
            expectRefusedAsFailedList(third, "older than the one this game already has");
            EXPECT_NE(third.failureDetail.toStdString().find("replay"), std::string::npos);
            EXPECT_EQ(folderDigests(h.game.path()), fixed);
            EXPECT_EQ(third.stamp, second.stamp);
            EXPECT_EQ(readStoredStamp(h.context.gameFolder, h.gameExe), second.stamp);
        }
    }
}

TEST(SignedUpdate, ANewerListWithoutItsNewestFileIsNotTakenForAReplay) {
    SignedGame signedGame;
    writeFileBytes(signedGame.source / "Data/hotfix.dat", "hotfix");
    const std::time_t hourAhead = std::time(nullptr) + 3600;
    const timespec later[2] = {{hourAhead, 0}, {hourAhead, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (signedGame.source / "Data/hotfix.dat").c_str(), later, 0), 0);
    signedGame.publish({"--sign", signedGame.key.string()});
    PhpServer php(signedGame.server);
    EngineHarness h;
    signedGame.prepare(h, signedGame.key);
    ASSERT_EQ(h.run(php.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    const double stamp = h.stamp;

    // The hotfix is withdrawn: the newest entry of the new list is older than the stored stamp,
    // but the list carries the server folder's newest timestamp on its root.
    fs::remove(signedGame.source / "Data/hotfix.dat");
    signedGame.publish({"--sign", signedGame.key.string()});
    const std::string list = readFileBytes(signedGame.server / "files.xml");
    ASSERT_NE(list.find("<files newest=\""), std::string::npos);
    EngineHarness next;
    followOn(next, h);
    next.stamp = stamp;
    EXPECT_EQ(next.run(php.baseUrl()), JobOutcome::Updated) << next.messages.dump();
    EXPECT_TRUE(next.messages.boxes.empty()) << next.messages.dump();

    // Without that mark the same, genuinely signed list would be refused.
    std::string unmarked = list;
    unmarked.erase(unmarked.find(" newest=\""), std::string(" newest=\"0123456789ABCDEF\"").size());
    ASSERT_LT(manifestNewestTimestamp(unmarked), stamp);
    const SigningKey key =
        SigningKey::load(signedGame.key, [] { return std::optional<std::string>(); });
    ManifestSignature signature;
    signature.lines.push_back({key.publicKey(), key.sign(unmarked)});
    writeFileBytes(signedGame.server / "files.xml", unmarked);
    writeFileBytes(signedGame.server / "files.xml.sig", signature.serialize());
    EngineHarness unmarkedRun;
    followOn(unmarkedRun, next);
    unmarkedRun.stamp = stamp;
    EXPECT_EQ(unmarkedRun.run(php.baseUrl()), JobOutcome::ManifestFailed);
}

TEST(SignedUpdate, ALauncherWithoutAKeyUpdatesAsBefore) {
    for (bool signedServer : {false, true}) {
        SCOPED_TRACE(signedServer ? "signed server" : "unsigned server");
        SignedGame signedGame;
        if (!signedServer) {
            signedGame.publish({});
            ASSERT_FALSE(fs::exists(signedGame.server / "files.xml.sig"));
        }
        FaultServer server([&](const HttpRequest& r) { return serveFolder(signedGame.server, r); });
        EngineHarness h;
        signedGame.prepare(h, std::nullopt);
        ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.messages.dump();
        EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
        EXPECT_EQ(
            folderDigests(h.game.path(), {"data.dat", "quarnel-signed.dat", "quarnel-launcher"}),
            folderDigests(signedGame.source));
        for (const std::string& request : getsOf(server)) {
            EXPECT_EQ(request.find("files.xml.sig"), std::string::npos) << request;
        }
    }
}

TEST(SignedUpdate, QuarnelUpdateTakesThePublicKeyFromAFile) {
    SignedGame signedGame;
    PhpServer php(signedGame.server);
    TempDir folder{"quarnel-cli"};
    writeFileBytes(folder / "game.pub", keyText(signedGame.key) + "\n");
    const auto update = [&](const fs::path& gameFolder, const std::string& keyFile) {
        RunOptions options;
        options.workDir = gameFolder;
        return runProgram(
            {programPath("quarnel-update").string(), "--public-key", keyFile, php.baseUrl()},
            options);
    };

    fs::create_directories(folder / "game");
    const RunResult good = update(folder / "game", (folder / "game.pub").string());
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(folderDigests(folder / "game", {"data.dat", "quarnel-signed.dat"}),
              folderDigests(signedGame.source));

    fs::remove(signedGame.server / "files.xml.sig");
    fs::create_directories(folder / "empty");
    const RunResult unsigned_ = update(folder / "empty", (folder / "game.pub").string());
    EXPECT_EQ(unsigned_.exitCode, 1);
    EXPECT_NE(unsigned_.err.find("Unable to download...: The update list is not signed by the "
                                 "game's key (no signature file)"),
              std::string::npos)
        << unsigned_.err;
    EXPECT_NE(unsigned_.err.find("files.xml.sig: no signature file (HTTP 404)"), std::string::npos)
        << unsigned_.err;
    EXPECT_TRUE(fs::is_empty(folder / "empty"));

    const RunResult privateKey = update(folder / "empty", signedGame.key.string());
    EXPECT_EQ(privateKey.exitCode, 2);
    EXPECT_NE(privateKey.err.find("holds a private key"), std::string::npos) << privateKey.err;
}

// A mirror that still serves an older signed list (not yet synced, or replaying) is passed over
// like a replay: the next mirror's current list is taken, without a box.
TEST(SignedUpdate, AMirrorWithAnOlderListIsPassedOverForTheNext) {
    SignedGame signedGame;
    TempDir stale("quarnel-stale-mirror");
    fs::copy(signedGame.server, stale.path(), fs::copy_options::recursive);
    writeFileBytes(signedGame.source / "Data/config.ini", "[video]\nwidth=1024\nfixed=1\n");
    signedGame.publish({"--sign", signedGame.key.string()});
    PhpServer current(signedGame.server);
    PhpServer old(stale.path());
    EngineHarness h;
    signedGame.prepare(h, signedGame.key);
    ASSERT_EQ(h.run(current.baseUrl()), JobOutcome::Updated) << h.messages.dump();
    const auto installed = folderDigests(h.game.path());

    EngineHarness next;
    followOn(next, h);
    next.mirrors = {QString::fromStdString(current.baseUrl())};
    EXPECT_EQ(next.run(old.baseUrl()), JobOutcome::Updated)
        << next.messages.dump() << next.failureDetail.toStdString();
    EXPECT_TRUE(next.messages.boxes.empty()) << next.messages.dump();
    EXPECT_EQ(folderDigests(h.game.path()), installed);
    EXPECT_EQ(next.stamp, h.stamp);

    // The stale mirror alone is refused as before.
    EngineHarness alone;
    followOn(alone, h);
    EXPECT_EQ(alone.run(old.baseUrl()), JobOutcome::ManifestFailed);
    EXPECT_EQ(folderDigests(h.game.path()), installed);
}
