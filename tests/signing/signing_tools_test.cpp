// The operator's side of signed update lists, run as programs on real folders:
// quarnel-publish --keygen and --sign, and skelder --public-key and --show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <bit>
#include <pugixml.hpp>

#include "resources/BundleWriter.h"
#include "resources/LauncherMark.h"
#include "resources/UpdateKeyResource.h"
#include "signing/ManifestSignature.h"
#include "signing/SigningKey.h"
#include "signing/UpdateKey.h"
#include "support/LauncherFile.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

RunResult publishProgram(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> argv = {programPath("quarnel-publish").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, options);
}

RunResult skelder(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {programPath("skelder").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

// A new unencrypted key file; its public key.
UpdateKey makeKey(const fs::path& file) {
    const RunResult run = publishProgram({"--keygen", file.string(), "--no-passphrase"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto key = UpdateKey::fromText(run.out);
    EXPECT_TRUE(key) << run.out;
    return key.value_or(UpdateKey{});
}

PassphraseSource none() {
    return [] { return std::optional<std::string>(); };
}

std::string rootAttribute(const fs::path& manifest, const char* name) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(manifest.c_str()));
    return doc.document_element().attribute(name).value();
}

double newestEntry(const fs::path& manifest) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(manifest.c_str()));
    double newest = 0;
    for (pugi::xml_node node : doc.document_element().children()) {
        if (const char* t = node.attribute("timestamp").value(); *t) {
            newest = std::max(newest, std::bit_cast<double>(std::stoull(t, nullptr, 16)));
        }
    }
    return newest;
}

void setMtime(const fs::path& p, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

}  // namespace

TEST(PublishKeygen, WritesAnEncryptedKeyAndPrintsOnlyItsPublicKey) {
    TempDir dir;
    writeFileBytes(dir / "passphrase", "long enough passphrase\n");
    const RunResult run = publishProgram({"--keygen", (dir / "game.key").string(),
                                          "--passphrase-file", (dir / "passphrase").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto printed = UpdateKey::fromText(run.out);
    ASSERT_TRUE(printed) << run.out;
    EXPECT_EQ(run.out, printed->text() + "\n");  // stdout is exactly the key: `> game.pub`

    struct stat info {};
    ASSERT_EQ(::stat((dir / "game.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string pem = readFileBytes(dir / "game.key");
    EXPECT_EQ(pem.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
    const SigningKey key = SigningKey::load(
        dir / "game.key", [] { return std::optional<std::string>("long enough passphrase"); });
    EXPECT_EQ(key.publicKey(), *printed);

    // A second run never replaces the key.
    const RunResult again = publishProgram({"--keygen", (dir / "game.key").string(),
                                            "--passphrase-file", (dir / "passphrase").string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    EXPECT_EQ(readFileBytes(dir / "game.key"), pem);

    // Without a terminal to ask, a passphrase must be given or explicitly declined.
    const RunResult noTerminal =
        runProgram({"setsid", "-w", programPath("quarnel-publish").string(), "--keygen",
                    (dir / "other.key").string()});
    EXPECT_EQ(noTerminal.exitCode, 1);
    EXPECT_NE(noTerminal.err.find("--no-passphrase"), std::string::npos) << noTerminal.err;
    EXPECT_FALSE(fs::exists(dir / "other.key"));
    const UpdateKey plain = makeKey(dir / "other.key");
    EXPECT_EQ(readFileBytes(dir / "other.key").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(SigningKey::load(dir / "other.key", none()).publicKey(), plain);
}

// `--keygen ~/keys/game.key > game.pub` where ~/keys does not exist yet: the folder is made for
// the key, private to its owner, instead of the run failing after the shell made an empty .pub.
TEST(PublishKeygen, MakesTheKeysFolderPrivateToItsOwner) {
    TempDir dir;
    const fs::path key = dir / "keys" / "deeper" / "game.key";
    const RunResult run = publishProgram({"--keygen", key.string(), "--no-passphrase"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(UpdateKey::fromText(run.out)) << run.out;
    for (const fs::path& folder : {dir / "keys", dir / "keys" / "deeper"}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(SigningKey::load(key, none()).publicKey(), *UpdateKey::fromText(run.out));
    // A folder that cannot be made is said before any key is made or passphrase asked.
    writeFileBytes(dir / "plain", "a file, not a folder");
    const RunResult blocked =
        publishProgram({"--keygen", (dir / "plain" / "game.key").string(), "--no-passphrase"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(blocked.out, "");
    EXPECT_NE(blocked.err.find("cannot create the folder"), std::string::npos) << blocked.err;
}

TEST(PublishSign, SignsTheExactListWithEveryKeyAndMarksItsNewestTimestamp) {
    TempDir dir;
    const UpdateKey oldKey = makeKey(dir / "old.key");
    const UpdateKey newKey = makeKey(dir / "new.key");
    writeGameFolder(dir / "game", {{"a.txt", "a"}, {"Data/b.bin", "bb"}});
    const RunResult run =
        publishGame(dir / "game", dir / "server",
                    {"--sign", (dir / "old.key").string(), "--sign", (dir / "new.key").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string list = readFileBytes(dir / "server/files.xml");
    const std::string text = readFileBytes(dir / "server/files.xml.sig");
    const auto signature = ManifestSignature::parse(text);
    ASSERT_TRUE(signature) << text;
    ASSERT_EQ(signature->lines.size(), 2u);
    EXPECT_EQ(checkManifestSignature(list, text, oldKey), SignatureCheck::Valid);
    EXPECT_EQ(checkManifestSignature(list, text, newKey), SignatureCheck::Valid);
    const std::string mark = rootAttribute(dir / "server/files.xml", "newest");
    ASSERT_EQ(mark.size(), 16u);
    EXPECT_EQ(std::bit_cast<double>(std::stoull(mark, nullptr, 16)),
              newestEntry(dir / "server/files.xml"));

    // --verify checks the signature lines against the exact list.
    EXPECT_EQ(publishProgram({"--verify", (dir / "server").string()}).exitCode, 0);
    writeFileBytes(dir / "server/files.xml", list + "\n");
    const RunResult tampered = publishProgram({"--verify", (dir / "server").string()});
    EXPECT_EQ(tampered.exitCode, 1);
    EXPECT_NE(tampered.out.find("files.xml.sig: the signature of " + oldKey.text()),
              std::string::npos)
        << tampered.out;
    EXPECT_NE(tampered.out.find("files.xml.sig: the signature of " + newKey.text()),
              std::string::npos)
        << tampered.out;
    writeFileBytes(dir / "server/files.xml", list);

    // A signed folder stays signed: an unsigned run is refused and changes nothing ...
    const RunResult refused = publishGame(dir / "game", dir / "server");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("is signed (files.xml.sig)"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--unsigned"), std::string::npos) << refused.err;
    EXPECT_EQ(readFileBytes(dir / "server/files.xml"), list);
    EXPECT_EQ(readFileBytes(dir / "server/files.xml.sig"), text);
    EXPECT_EQ(publishGame(dir / "game", dir / "server", {"--unsigned", "--sign", "x.key"}).exitCode,
              2);

    // ... unless --unsigned says so: then it leaves no signature behind that launchers would find
    // stale, says so, and writes the list exactly as before signing existed.
    const RunResult unsigned_ = publishGame(dir / "game", dir / "server", {"--unsigned"});
    ASSERT_EQ(unsigned_.exitCode, 0) << unsigned_.err;
    EXPECT_FALSE(fs::exists(dir / "server/files.xml.sig"));
    EXPECT_NE(unsigned_.err.find("removed files.xml.sig"), std::string::npos) << unsigned_.err;
    EXPECT_EQ(rootAttribute(dir / "server/files.xml", "newest"), "");
    EXPECT_EQ(readFileBytes(dir / "server/files.xml").find("newest"), std::string::npos);
}

TEST(PublishSign, TheMarkNeverFallsWhenTheNewestFileIsRemoved) {
    TempDir dir;
    makeKey(dir / "game.key");
    writeGameFolder(dir / "game", {{"old.txt", "o"}, {"newest.txt", "n"}});
    setMtime(dir / "game/old.txt", 1600000000);
    setMtime(dir / "game/newest.txt", 1700000000);
    const std::vector<std::string> sign = {"--sign", (dir / "game.key").string()};
    ASSERT_EQ(publishGame(dir / "game", dir / "server", sign).exitCode, 0);
    const std::string first = rootAttribute(dir / "server/files.xml", "newest");
    const double newestBefore = newestEntry(dir / "server/files.xml");

    fs::remove(dir / "game/newest.txt");
    ASSERT_EQ(publishGame(dir / "game", dir / "server", sign).exitCode, 0);
    EXPECT_LT(newestEntry(dir / "server/files.xml"), newestBefore);
    EXPECT_EQ(rootAttribute(dir / "server/files.xml", "newest"), first);
}

TEST(PublishSign, RefusesUnsafeKeyPlacesAndBadKeysBeforeWritingAnything) {
    TempDir dir;
    writeGameFolder(dir / "game", {{"a.txt", "a"}});
    makeKey(dir / "game.key");
    writeFileBytes(dir / "pass", "right\n");
    writeFileBytes(dir / "wrong", "wrong\n");
    ASSERT_EQ(publishProgram({"--keygen", (dir / "locked.key").string(), "--passphrase-file",
                              (dir / "pass").string()})
                  .exitCode,
              0);
    fs::create_directories(dir / "server");
    fs::copy_file(dir / "game.key", dir / "server/game.key");
    fs::copy_file(dir / "game.key", dir / "game/game.key");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string expected;
    };
    const std::string g = (dir / "game").string(), s = (dir / "server").string();
    const std::vector<Case> cases = {
        {"key in the server folder",
         {g, s, "--sign", (dir / "server/game.key").string()},
         1,
         "server folder"},
        {"key in the game folder",
         {g, s, "--sign", (dir / "game/game.key").string()},
         1,
         "game folder"},
        {"wrong passphrase",
         {g, s, "--sign", (dir / "locked.key").string(), "--passphrase-file",
          (dir / "wrong").string()},
         1,
         "wrong passphrase"},
        {"the same key twice",
         {g, s, "--sign", (dir / "game.key").string(), "--sign", (dir / "game.key").string()},
         1,
         "twice"},
        {"not a key", {g, s, "--sign", (dir / "pass").string()}, 1, "not a PEM private key"},
        {"--no-passphrase is for --keygen",
         {g, s, "--sign", (dir / "game.key").string(), "--no-passphrase"},
         2,
         "--keygen"},
        {"--keygen takes no folders", {"--keygen", (dir / "x.key").string(), g, s}, 2, "--keygen"},
    };
    for (const Case& c : cases) {
        const RunResult run = publishProgram(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(dir / "server/files.xml")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "server/files.xml.sig")) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "x.key"));

    // A copy of the signing key among the game files, under any name, would be published too.
    fs::remove(dir / "game/game.key");
    fs::create_directories(dir / "game/backup");
    fs::copy_file(dir / "locked.key", dir / "game/backup/old-stuff.bin");
    const std::vector<std::string> signLocked = {g,
                                                 s,
                                                 "--sign",
                                                 (dir / "locked.key").string(),
                                                 "--passphrase-file",
                                                 (dir / "pass").string()};
    const RunResult copied = publishProgram(signLocked);
    EXPECT_EQ(copied.exitCode, 1);
    EXPECT_NE(copied.err.find("backup/old-stuff.bin is a copy of the private key"),
              std::string::npos)
        << copied.err;
    EXPECT_FALSE(fs::exists(dir / "server/files.xml"));

    // With the copy gone, the passphrase file unlocks the key.
    fs::remove_all(dir / "game/backup");
    const RunResult signedRun = publishProgram(signLocked);
    EXPECT_EQ(signedRun.exitCode, 0) << signedRun.err;
    EXPECT_TRUE(fs::exists(dir / "server/files.xml.sig"));
}

TEST(PublishSign, TheOfferedLauncherMustCarryASigningKey) {
    TempDir dir;
    writeGameFolder(dir / "game", {{"a.txt", "a"}});
    const UpdateKey key = makeKey(dir / "game.key");
    makeKey(dir / "other.key");
    writeFileBytes(dir / "game.pub", key.text() + "\n");
    for (const char* name : {"bare", "keyed", "wrong"}) {
        writeLauncherFile(dir / name, std::string("launcher ") + name);
    }
    writeFileBytes(dir / "no-settings", "a launcher that skelder never wrote into");
    const QString noSettings = QString::fromStdString((dir / "no-settings").string());
    writeBundle(
        noSettings, noSettings,
        {BundleResource::withName(kUpdateKeyResourceName, QByteArray::fromStdString(key.text()))});
    fs::copy_file("/usr/bin/true", dir / "true");
    ASSERT_EQ(
        skelder({(dir / "keyed").string(), "--public-key", (dir / "game.pub").string()}).exitCode,
        0);
    writeFileBytes(dir / "fourth.pub", makeKey(dir / "fourth.key").text());
    ASSERT_EQ(
        skelder({(dir / "wrong").string(), "--public-key", (dir / "fourth.pub").string()}).exitCode,
        0);

    struct Case {
        const char* launcher;
        bool sign;
        int exitCode;
        std::string expected;  // in stderr
    };
    const std::vector<Case> cases = {
        {"keyed", true, 0, ""},
        {"wrong", true, 1, "none of the --sign keys"},
        {"bare", true, 1, "carries no public key while the update list is signed"},
        {"keyed", false, 0, "not signed"},
        {"bare", false, 0, ""},
        {"no-settings", true, 1, "carries no settings"},
        {"no-settings", false, 1, "carries no settings"},
        {"true", false, 1, "carries no settings"},
    };
    for (const Case& c : cases) {
        TempDir server;
        std::vector<std::string> args = {"--self", (dir / c.launcher).string()};
        if (c.sign) {
            args.insert(args.end(), {"--sign", (dir / "game.key").string(), "--sign",
                                     (dir / "other.key").string()});
        }
        const RunResult run = publishGame(dir / "game", server.path(), args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.launcher << ": " << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.launcher << ": " << run.err;
        EXPECT_EQ(fs::exists(server / "files.xml"), c.exitCode == 0) << c.launcher;
    }
}

TEST(Skelder, EmbedsShowsAndGuardsThePublicKey) {
    TempDir dir;
    const UpdateKey key = makeKey(dir / "game.key");
    writeFileBytes(dir / "game.pub", key.text() + "\n");
    ASSERT_EQ(runProgram({"openssl", "pkey", "-in", (dir / "game.key").string(), "-pubout", "-out",
                          (dir / "game.pub.pem").string()})
                  .exitCode,
              0);
    const fs::path launcher = dir / "launcher";
    // A launcher whose bundle was stripped: only its mark tells skelder what it is.
    writeFileBytes(launcher,
                   std::string("launcher program ") + kLauncherMarkHead + kLauncherMarkTail);
    const std::vector<std::string> settings = {"--server", "http://127.0.0.1/game/", "--game-exe",
                                               "game.sh"};

    auto showKeyLine = [&]() {
        const RunResult show = skelder({"--show", launcher.string()});
        const std::size_t at = show.out.find("publicKey: ");
        return std::make_pair(show.exitCode,
                              at == std::string::npos
                                  ? std::string()
                                  : show.out.substr(at, show.out.find('\n', at) - at));
    };

    std::vector<std::string> args = {launcher.string()};
    args.insert(args.end(), settings.begin(), settings.end());
    ASSERT_EQ(skelder(args).exitCode, 0);
    EXPECT_EQ(showKeyLine().second.rfind("publicKey: none", 0), 0u);

    for (const char* file : {"game.pub", "game.pub.pem"}) {
        const RunResult run = skelder({launcher.string(), "--public-key", (dir / file).string()});
        ASSERT_EQ(run.exitCode, 0) << file << ": " << run.err;
        EXPECT_EQ(showKeyLine(), std::make_pair(0, "publicKey: " + key.text())) << file;
    }
    EXPECT_NE(skelder({"--list", launcher.string()}).out.find("name UpdateKey"), std::string::npos);
    // The settings record written before is kept.
    EXPECT_NE(skelder({"--show", launcher.string()}).out.find("serverAddress: http://127.0.0.1/"),
              std::string::npos);

    const std::string before = readFileBytes(launcher);
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {{launcher.string(), "--public-key", (dir / "game.key").string()},
              "holds a private key"},
             {{launcher.string(), "--add", (dir / "game.pub").string(), "--name", "updatekey"},
              "--public-key"},
             {{launcher.string(), "--public-key", (dir / "absent.pub").string()}, "cannot read"},
         }) {
        const RunResult run = skelder(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    }
    EXPECT_EQ(readFileBytes(launcher), before);

    // A key resource that is not a key (written past skelder) shows as damaged.
    writeBundle(QString::fromStdString(launcher.string()),
                QString::fromStdString(launcher.string()),
                {BundleResource::withName(kUpdateKeyResourceName, "ed25519 garbage")});
    const auto [code, line] = showKeyLine();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(line.rfind("publicKey: damaged", 0), 0u) << line;
}

TEST(UpdateKeyResource, AbsentPresentOrUnloadable) {
    const QByteArray text = QByteArray::fromStdString(SigningKey::generate().publicKey().text());
    const QByteArray program = "program bytes";
    const QByteArray keyed =
        program + serializeBundle({BundleResource::withName(kUpdateKeyResourceName, text)});
    const QByteArray other =
        program + serializeBundle({BundleResource::withName(QStringLiteral("TrajanPro"), "font")});

    EXPECT_EQ(loadUpdateKeyText(ResourceBundle::fromBytes(program)), std::nullopt);
    EXPECT_EQ(loadUpdateKeyText(ResourceBundle::fromBytes(other)), std::nullopt);
    EXPECT_EQ(loadUpdateKeyText(ResourceBundle::fromBytes(keyed)), text);
    // Names compare with case ignored, as every resource name does.
    EXPECT_EQ(loadUpdateKeyText(ResourceBundle::fromBytes(
                  program + serializeBundle({BundleResource::withName("updatekey", text)}))),
              text);

    // A key whose bytes no longer match their checksum is there but unusable: an empty text, on
    // which a launcher refuses every update list instead of reading them unchecked.
    QByteArray damaged = keyed;
    const qsizetype at = damaged.indexOf(text);
    ASSERT_GE(at, 0);
    damaged[at + 10] = static_cast<char>(damaged[at + 10] ^ 1);
    const ResourceBundle bundle = ResourceBundle::fromBytes(damaged);
    ASSERT_EQ(bundle.state(), ResourceBundle::State::Present);
    EXPECT_EQ(loadUpdateKeyText(bundle), QByteArray());
}

// A signed folder's channel and rollback are signed like any publish; a channel's signed list
// replayed at the main address is refused although its signature holds, and rolling back a
// signed folder without the key is refused.
TEST(PublishSign, ChannelsAndRollbacksAreSignedAndAChannelsListIsNoMainList) {
    TempDir dir;
    const UpdateKey key = makeKey(dir / "game.key");
    writeFileBytes(dir / "game.pub", key.text() + "\n");
    const fs::path server = dir / "server";
    writeGameFolder(dir / "game", {{"a.txt", "release one"}});
    writeGameFolder(dir / "beta", {{"a.txt", "the beta"}});
    // The beta's list is the newest, so that only its channel tells it from the main list.
    setMtime(dir / "beta/a.txt", std::time(nullptr) + 3600);
    const std::string sign = (dir / "game.key").string();
    ASSERT_EQ(publishGame(dir / "game", server, {"--sign", sign, "--label", "1.0"}).exitCode, 0);
    ASSERT_EQ(publishGame(dir / "beta", server, {"--sign", sign, "--channel", "beta"}).exitCode, 0);
    writeFileBytes(dir / "game/a.txt", "release two");
    ASSERT_EQ(publishGame(dir / "game", server, {"--sign", sign}).exitCode, 0);
    for (const fs::path& folder : {server, server / "channels/beta"}) {
        EXPECT_TRUE(fs::exists(folder / "files.xml.sig")) << folder;
        EXPECT_EQ(publishProgram({"--verify", folder.string()}).exitCode, 0) << folder;
    }
    EXPECT_EQ(rootAttribute(server / "channels/beta/files.xml", "channel"), "beta");

    const RunResult unsignedBack = publishProgram({"--rollback", "1.0", server.string()});
    EXPECT_EQ(unsignedBack.exitCode, 1);
    EXPECT_NE(unsignedBack.err.find("files.xml.sig"), std::string::npos) << unsignedBack.err;
    const RunResult back = publishProgram({"--rollback", "1.0", server.string(), "--sign", sign});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(publishProgram({"--verify", server.string()}).exitCode, 0);

    PhpServer php(server);
    TempDir player("quarnel-player");
    RunOptions inGame;
    inGame.workDir = player.path();
    const auto update = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {programPath("quarnel-update").string(), "--public-key",
                                   (dir / "game.pub").string()});
        args.push_back(php.baseUrl());
        return runProgram(args, inGame);
    };
    RunResult r = update({});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFileBytes(player / "a.txt"), "release one");
    r = update({"--channel", "beta"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFileBytes(player / "a.txt"), "the beta");
    r = update({"--channel", "main"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFileBytes(player / "a.txt"), "release one");

    // The beta's genuine, signed list and signature served as the main list.
    for (const char* name : {"files.xml", "files.xml.sig"}) {
        fs::copy_file(server / "channels/beta" / name, server / name,
                      fs::copy_options::overwrite_existing);
    }
    fs::remove(server / "files.xml.gz");
    r = update({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the channel beta, not the main list"), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(player / "a.txt"), "release one");
}
