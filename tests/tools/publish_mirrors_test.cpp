// The mirror list quarnel-publish writes beside files.xml: --mirror URL (repeatable) as
// mirrors.txt, signed with --sign, announced on the list's root; kept by a publish without
// --mirror, removed by --no-mirrors; a channel's names the channel's folder on each mirror.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <regex>

#include "signing/ManifestSignature.h"
#include "signing/UpdateKey.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

std::string rootMirrors(const fs::path& serverDir) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file((serverDir / "files.xml").c_str()));
    return doc.document_element().attribute("mirrors").value();
}

}  // namespace

TEST(PublishMirrors, WrittenSignedKeptAndRemoved) {
    TempDir tmp;
    const fs::path key = tmp / "game.key";
    const RunResult made = runProgram(
        {programPath("quarnel-publish").string(), "--keygen", key.string(), "--no-passphrase"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(made.out, found, std::regex("ed25519 [A-Za-z0-9+/=]{40,}")))
        << made.out;
    const std::optional<UpdateKey> publicKey = UpdateKey::fromText(found.str());
    ASSERT_TRUE(publicKey) << made.out;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, {{"a.txt", "alpha"}});

    ASSERT_EQ(publishGame(game, server,
                          {"--sign", key.string(), "--mirror", "https://one.example.com/game/",
                           "--mirror", "http://10.0.0.2/"})
                  .exitCode,
              0);
    const std::string list = readFileBytes(server / "mirrors.txt");
    EXPECT_EQ(list, "https://one.example.com/game/\nhttp://10.0.0.2/\n");
    EXPECT_EQ(rootMirrors(server), "mirrors.txt");
    EXPECT_EQ(checkManifestSignature(list, readFileBytes(server / "mirrors.txt.sig"), *publicKey),
              SignatureCheck::Valid);

    // --verify: the list signed as files.xml is; an edited list, or its signature gone, is not.
    EXPECT_EQ(verifyServerFolder(server).exitCode, 0);
    writeFileBytes(server / "mirrors.txt", list + "https://evil.example.com/\n");
    RunResult checked = verifyServerFolder(server);
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.out.find("mirrors.txt.sig: the signature of"), std::string::npos)
        << checked.out;
    fs::rename(server / "mirrors.txt.sig", tmp / "kept.sig");
    checked = verifyServerFolder(server);
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.out.find("mirrors.txt.sig: missing"), std::string::npos) << checked.out;
    fs::rename(tmp / "kept.sig", server / "mirrors.txt.sig");
    writeFileBytes(server / "mirrors.txt", list);

    // Without --mirror the list stays (and unsigned, its signature goes); --no-mirrors removes it.
    ASSERT_EQ(publishGame(game, server, {"--unsigned"}).exitCode, 0);
    EXPECT_EQ(readFileBytes(server / "mirrors.txt"), list);
    EXPECT_FALSE(fs::exists(server / "mirrors.txt.sig"));
    EXPECT_EQ(rootMirrors(server), "mirrors.txt");
    ASSERT_EQ(publishGame(game, server, {"--no-mirrors"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(server / "mirrors.txt"));
    EXPECT_EQ(rootMirrors(server), "");

    // A channel's list names the channel's folder on each mirror.
    ASSERT_EQ(
        publishGame(game, server, {"--channel", "beta", "--mirror", "https://one.example.com/"})
            .exitCode,
        0);
    EXPECT_EQ(readFileBytes(server / "channels/beta/mirrors.txt"),
              "https://one.example.com/channels/beta/\n");
}

TEST(PublishMirrors, RefusesWhatIsNotAMirrorAddress) {
    TempDir tmp;
    writeGameFolder(tmp / "game", {{"a.txt", "alpha"}});
    for (const char* bad : {"ftp://x.example.com/", "https://x.example.com", "https:///",
                            "https://x.example.com/a b/"}) {
        SCOPED_TRACE(bad);
        const RunResult r = publishGame(tmp / "game", tmp / "server", {"--mirror", bad});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("--mirror needs"), std::string::npos) << r.err;
    }
    const RunResult both = publishGame(tmp / "game", tmp / "server",
                                       {"--mirror", "https://x.example.com/", "--no-mirrors"});
    EXPECT_NE(both.exitCode, 0);
}
