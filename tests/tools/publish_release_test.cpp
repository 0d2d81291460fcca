// The operator's release desk: a rebuilt game that changes nothing on the server, release labels,
// the releases a server folder keeps and what players will download.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <pugixml.hpp>

#include "publish/Publisher.h"
#include "publish/Timestamp.h"
#include "publish/release/ReleaseHistory.h"
#include "publish/release/ReleaseSummary.h"
#include "publish/rerun/FileStamp.h"
#include "support/TestSupport.h"
#include "tools/FolderStamps.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// The lines of `text` that start with `prefix`.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, prefix.size(), prefix) == 0) {
            out.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return out;
}

const std::vector<GameFile> kGame = {
    {"a.txt", "alpha"},
    {"maps/b.map", noise(3000, 1)},
    {"maps/big.pak", noise(2 * 1024 * 1024, 2)},  // compressed in pieces
    {"maps/deep/c.txt", "gamma"},
};

// The "players will download:" block of a run's output.
std::string downloadLines(const std::string& out) {
    const size_t at = out.find("players will download:\n");
    if (at == std::string::npos) {
        return {};
    }
    size_t end = out.find('\n', at) + 1;
    while (out.compare(end, 2, "  ") == 0) {
        end = out.find('\n', end) + 1;
    }
    return out.substr(at, end - at);
}

class SilentReporter : public PublishReporter {
  public:
    void note(const std::string&) override {}
    void progress(size_t, size_t, uint64_t, uint64_t) override {}
    void progressDone() override {}
};

// Every file under `dir` with its stamp and bytes: a folder a run did not write into.
std::map<std::string, std::pair<FileStamp, std::string>> contentUnder(const fs::path& dir) {
    std::map<std::string, std::pair<FileStamp, std::string>> out;
    if (!fs::exists(dir)) {
        return out;
    }
    for (const auto& [path, stamp] : stampsUnder(dir)) {
        out[path] = {stamp, readFileBytes(dir / path)};
    }
    return out;
}

}  // namespace

// A dry run says what the publish right after it will say players download, to the byte: it
// compresses without keeping the streams and makes the patches in memory. It writes nothing
// into the server folder or the history. Four releases: into a folder that is not there yet,
// then with a changed large file (patches from each kept release), a removed file, a once file
// changed, a new file, a file of content the folder had, and one compressed in pieces.
TEST(ReleaseDesk, ADryRunSaysWhatThePublishAfterItSaysPlayersDownload) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server", history = tmp / "server.history";
    const std::string big = noise(300000, 11);
    const std::vector<std::vector<GameFile>> releases = {
        {{"big.pak", big}, {"cfg/user.cfg", "v1"}, {"gone.txt", "old"}, {"a.txt", "alpha"}},
        {{"big.pak", big.substr(0, 100000) + noise(3000, 12) + big.substr(100000)},
         {"cfg/user.cfg", "v2"},
         {"a.txt", "alpha"},
         {"pieces.pak", noise(2 * 1024 * 1024, 13)}},
        {{"big.pak", big.substr(0, 200000) + noise(500, 14) + big.substr(200000)},
         {"cfg/user.cfg", "v2"},
         {"a.txt", "beta"},
         {"copy.txt", "alpha"},
         {"pieces.pak", noise(2 * 1024 * 1024, 15)}},
        {{"big.pak", big}, {"cfg/user.cfg", "v3"}, {"a.txt", "beta"}},
    };
    for (size_t n = 0; n < releases.size(); ++n) {
        SCOPED_TRACE("release " + std::to_string(n + 1));
        fs::remove_all(game);
        writeGameFolder(game, releases[n]);
        const std::vector<std::string> args = {"--label", "1." + std::to_string(n), "--once",
                                               "cfg/user.cfg"};
        const auto serverBefore = contentUnder(server), historyBefore = contentUnder(history);
        std::vector<std::string> dryArgs = args;
        dryArgs.push_back("--dry-run");
        const RunResult dry = publishGame(game, server, dryArgs);
        ASSERT_EQ(dry.exitCode, 0) << dry.err;
        PublishOptions options;
        options.gameDir = game;
        options.serverDir = server;
        options.label = args[1];
        options.once = {"cfg/user.cfg"};
        options.dryRun = true;
        SilentReporter silent;
        const std::vector<DownloadFigure> figures = publish(options, silent).downloads;
        EXPECT_EQ(fs::exists(server), n > 0);
        EXPECT_EQ(contentUnder(server), serverBefore);
        EXPECT_EQ(contentUnder(history), historyBefore);
        const RunResult run = publishGame(game, server, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(downloadLines(run.out), "");
        EXPECT_EQ(downloadLines(dry.out), downloadLines(run.out)) << run.out;
        // To the byte, not only as the lines round them.
        const auto published = downloadFiguresOf(server, history);
        ASSERT_EQ(figures.size(), published.size());
        for (size_t k = 0; k < figures.size(); ++k) {
            SCOPED_TRACE(figures[k].who);
            EXPECT_EQ(figures[k].who, published[k].who);
            EXPECT_EQ(figures[k].files, published[k].files);
            EXPECT_EQ(figures[k].whole, published[k].whole);
            EXPECT_EQ(figures[k].patched, published[k].patched);
        }
        if (n > 0) {
            EXPECT_NE(run.out.find(" with patches, "), std::string::npos) << run.out;
        }
    }
}

// A build machine rebuilds the game: every file gets a new time, the content stays. The digest
// decides: every .bz2 keeps its bytes and time and files.xml stays byte for byte; a file of the
// same size with other content is found and is the only one written. The dry run before says
// exactly what the publish then does.
TEST(ReleaseDesk, ATouchedGameChangesNothingButWhatItsContentChanged) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, kGame);
    for (const auto& f : kGame) {
        setMtime(game / f.path, 1700000000);
    }
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    const std::string list = readFileBytes(server / "files.xml");

    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "one file edited" : "only touched");
        if (edit) {
            writeFileBytes(game / "maps/deep/c.txt", "GAMMA");  // same size
        }
        for (const auto& f : kGame) {
            setMtime(game / f.path, edit ? 1750000500 : 1750000000);
        }
        const auto before = stampsUnder(server);
        const RunResult dry = publishGame(game, server, {"--dry-run"});
        ASSERT_EQ(dry.exitCode, 0) << dry.err;
        EXPECT_EQ(stampsUnder(server), before);
        const RunResult run = publishGame(game, server);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto after = stampsUnder(server);
        std::vector<std::string> written;
        for (const auto& [path, stamp] : after) {
            if (!before.count(path) || !(before.at(path) == stamp)) {
                written.push_back(path);
            }
        }
        if (!edit) {
            EXPECT_EQ(dry.out.find("change "), std::string::npos) << dry.out;
            EXPECT_NE(dry.out.find("0 to add, 0 to change, 0 to remove"), std::string::npos);
            EXPECT_NE(run.out.find("0 compressed, 4 reused"), std::string::npos) << run.out;
            // The index beside the lists learns the new times; nothing a client fetches moves.
            EXPECT_EQ(written, std::vector<std::string>{".quarnel-publish-index"});
            EXPECT_EQ(readFileBytes(server / "files.xml"), list);
        } else {
            EXPECT_EQ(linesStarting(dry.out, "change "),
                      std::vector<std::string>{"change maps/deep/c.txt"});
            EXPECT_NE(run.out.find("1 compressed, 3 reused"), std::string::npos) << run.out;
            EXPECT_EQ(written, (std::vector<std::string>{".quarnel-publish-index", "files.xml",
                                                         "files.xml.gz", "maps/deep/c.txt.bz2"}));
            EXPECT_EQ(bzip2Decompress(readFileBytes(server / "maps/deep/c.txt.bz2")), "GAMMA");
        }
    }
}

// --label names the release on files.xml's root. A republish of the same release keeps it
// without being told again (the list stays byte for byte); a changed game without --label
// carries none rather than the name of the release before.
TEST(ReleaseDesk, TheLabelStaysWithItsReleaseOnly) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, {{"a.txt", "alpha"}});
    auto rootLabel = [&] {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((server / "files.xml").c_str()));
        return std::string(doc.document_element().attribute("label").as_string("(none)"));
    };
    ASSERT_EQ(publishGame(game, server, {"--label", "1.4.2 & \"final\""}).exitCode, 0);
    EXPECT_EQ(rootLabel(), "1.4.2 & \"final\"");
    const std::string list = readFileBytes(server / "files.xml");
    EXPECT_NE(list.find("<files label=\"1.4.2 &amp; &quot;final&quot;\">"), std::string::npos)
        << list;

    fs::remove(tmp / "server.publish-state");  // the whole way, not the record's answer
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    EXPECT_EQ(readFileBytes(server / "files.xml"), list);

    writeFileBytes(game / "a.txt", "ALPHA, longer");
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    EXPECT_EQ(rootLabel(), "(none)");
    ASSERT_EQ(publishGame(game, server, {"--label", "1.4.3"}).exitCode, 0);
    EXPECT_EQ(rootLabel(), "1.4.3");

    for (const char* bad : {"", "two\nlines", "tab\there"}) {
        EXPECT_EQ(publishGame(game, server, {"--label", bad}).exitCode, 2) << bad;
    }
    EXPECT_EQ(publishGame(game, server, {"--label", std::string(101, 'x')}).exitCode, 2);
}

namespace {

// Runs quarnel-update for `game` against `address`; the bytes its closing line says it received.
long long updateReceived(const fs::path& game, const std::string& address) {
    RunOptions options;
    options.workDir = game;
    options.timeout = std::chrono::seconds(120);
    const RunResult r = runProgram({programPath("quarnel-update").string(), address}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const size_t at = r.out.find(" bytes received");
    if (at == std::string::npos) {
        ADD_FAILURE() << r.out;
        return -1;
    }
    const size_t from = r.out.rfind(", ", at);
    return std::stoll(r.out.substr(from + 2, at - from - 2));
}

}  // namespace

// Every publish records its release; --list-versions shows the kept ones and --rollback
// publishes one again: its content, its label, its flags and launcher-less layout, timestamps
// above every earlier one, patches from the versions players hold, and what the release summary
// said a player at each release downloads is what quarnel-update then receives.
TEST(ReleaseDesk, RollsBackToAKeptReleaseAndSaysWhatPlayersDownload) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    const std::string big1 = noise(200000, 7);
    const std::string big2 = big1.substr(0, 150000) + noise(2000, 8) + big1.substr(150000);
    writeGameFolder(game, {{"big.pak", big1}, {"cfg/user.cfg", "v1"}, {"gone.txt", "old"}});
    writeFileBytes(tmp / "notes-1.0.md", "The first release.\n");
    ASSERT_EQ(publishGame(game, server,
                          {"--label", "1.0", "--once", "user.cfg", "--notes",
                           (tmp / "notes-1.0.md").string()})
                  .exitCode,
              0);
    fs::remove(tmp / "notes-1.0.md");  // the history keeps them with the release
    PhpServer php(server);
    TempDir player("quarnel-player");  // holds release 1
    ASSERT_GT(updateReceived(player.path(), php.baseUrl()), 0);

    writeFileBytes(game / "big.pak", big2);
    writeFileBytes(game / "cfg/user.cfg", "v2");
    fs::remove(game / "gone.txt");
    const RunResult second = publishGame(game, server, {"--label", "1.1", "--once", "user.cfg"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("players will download:\n  a new player: "), std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("  a player at release 1 (1.0): "), std::string::npos);
    EXPECT_NE(second.out.find("  a player at release 2 (1.1): nothing\n"), std::string::npos);

    // The figures are what a player at release 1 then receives (the list and the patch list
    // besides: the summary counts every body byte that arrived).
    const auto figures = downloadFiguresOf(server, tmp / "server.history");
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_EQ(figures[1].files, 1u);  // big.pak; user.cfg is once and gone.txt is removed
    EXPECT_LT(figures[1].patched, figures[1].whole / 4);
    const auto listBytes = static_cast<long long>(fs::file_size(server / "files.xml") +
                                                  fs::file_size(server / "patches.xml"));
    const long long received = updateReceived(player.path(), php.baseUrl());
    EXPECT_EQ(received - listBytes, static_cast<long long>(figures[1].patched));
    EXPECT_EQ(readFileBytes(player / "big.pak"), big2);

    const RunResult versions =
        runProgram({programPath("quarnel-publish").string(), "--list-versions", server.string()});
    ASSERT_EQ(versions.exitCode, 0) << versions.err;
    EXPECT_NE(versions.out.find("1  "), std::string::npos);
    EXPECT_NE(versions.out.find("  1.0\n"), std::string::npos) << versions.out;
    EXPECT_NE(versions.out.find("  1.1  (the newest)\n"), std::string::npos) << versions.out;
    EXPECT_NE(versions.out.find("cannot be restored"), std::string::npos);

    const std::string listBefore = readFileBytes(server / "files.xml");
    double newestBefore = 0;
    {
        pugi::xml_document doc;
        doc.load_string(listBefore.c_str());
        for (const auto node : doc.document_element().children()) {
            newestBefore =
                std::max(newestBefore,
                         bitsDouble(std::stoull(node.attribute("timestamp").value(), nullptr, 16)));
        }
    }
    const RunResult back =
        runProgram({programPath("quarnel-publish").string(), "--rollback", "1.0", server.string()});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(back.err.find("publishing release 1"), std::string::npos) << back.err;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((server / "files.xml").c_str()));
    EXPECT_STREQ(doc.document_element().attribute("label").value(), "1.0");
    EXPECT_EQ(readFileBytes(server / "notes.txt"), "The first release.\n");
    std::map<std::string, std::string> listed;
    for (const auto node : doc.document_element().children()) {
        const std::string path = node.attribute("path").value();
        listed[path] = node.attribute("hash").value();
        EXPECT_GT(bitsDouble(std::stoull(node.attribute("timestamp").value(), nullptr, 16)),
                  newestBefore)
            << path;
        EXPECT_EQ(!node.attribute("once").empty(), path == "cfg/user.cfg") << path;
    }
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{"big.pak", md5Hex(big1)},
                                                          {"cfg/user.cfg", md5Hex("v1")},
                                                          {"gone.txt", md5Hex("old")}}));
    EXPECT_NE(readFileBytes(server / "patches.xml").find("from=\"" + md5Hex(big2) + "\""),
              std::string::npos);
    EXPECT_EQ(
        runProgram({programPath("quarnel-publish").string(), "--verify", server.string()}).exitCode,
        0);
    updateReceived(player.path(), php.baseUrl());
    EXPECT_EQ(readFileBytes(player / "big.pak"), big1);
    EXPECT_EQ(readFileBytes(player / "gone.txt"), "old");

    // A release that is not kept, and one whose content left the history, are refused.
    const RunResult unknown =
        runProgram({programPath("quarnel-publish").string(), "--rollback", "0.9", server.string()});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("cannot be restored"), std::string::npos) << unknown.err;
    fs::remove(tmp / "server.history/objects" / md5Hex(big2));
    const RunResult lost =
        runProgram({programPath("quarnel-publish").string(), "--rollback", "2", server.string()});
    EXPECT_EQ(lost.exitCode, 1);
    EXPECT_NE(lost.err.find("the content of big.pak"), std::string::npos) << lost.err;
    EXPECT_EQ(readFileBytes(server / "files.xml").find("1.1"), std::string::npos);
}

// The history keeps the content of the last N + 1 releases (--patch-history N), files that
// left the game included, and forgets older ones with their lists.
TEST(ReleaseDesk, KeepsTheContentOfTheKeptReleasesOnly) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server",
                   objects = tmp / "server.history/objects";
    for (int release = 1; release <= 4; ++release) {
        writeGameFolder(game, {{"a.txt", "a" + std::to_string(release)}});
        if (release == 1) {
            writeFileBytes(game / "only-in-1.txt", "early");
        } else {
            fs::remove(game / "only-in-1.txt");
        }
        ASSERT_EQ(publishGame(game, server, {"--patch-history", "2"}).exitCode, 0);
        // A republish of the same content is no new release.
        fs::remove(tmp / "server.publish-state");
        ASSERT_EQ(publishGame(game, server, {"--patch-history", "2"}).exitCode, 0);
        EXPECT_EQ(fs::exists(objects / md5Hex("early")), release <= 3) << release;
    }
    ReleaseHistory history(tmp / "server.history");
    history.load();
    ASSERT_EQ(history.releases().size(), 3u);
    EXPECT_EQ(history.releases().front().number, 2u);
    EXPECT_FALSE(fs::exists(tmp / "server.history/releases/1.xml"));
    for (int release = 2; release <= 4; ++release) {
        EXPECT_TRUE(fs::exists(objects / md5Hex("a" + std::to_string(release)))) << release;
    }
    EXPECT_FALSE(fs::exists(objects / md5Hex("a1")));
}

// Without patches the release is still recorded (list, label, date) and listed; it can be
// published again where earlier runs kept its content, and is refused by name where not.
TEST(ReleaseDesk, ReleasesAreRecordedWithoutPatchesAndRestoredWhereTheirContentIsKept) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    const std::string quarnelPublish = programPath("quarnel-publish").string();
    writeGameFolder(game, {{"a.txt", "one"}});
    ASSERT_EQ(publishGame(game, server, {"--label", "1.0", "--patch-history", "2"}).exitCode, 0);
    writeGameFolder(game, {{"a.txt", "two"}});
    const RunResult second = publishGame(game, server, {"--label", "2.0", "--patch-history", "0"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("  a player at release 1 (1.0): "), std::string::npos) << second.out;
    EXPECT_FALSE(fs::exists(tmp / "server.history/objects" / md5Hex("two")));

    const RunResult versions = runProgram({quarnelPublish, "--list-versions", server.string()});
    ASSERT_EQ(versions.exitCode, 0) << versions.err;
    EXPECT_NE(versions.out.find("1  "), std::string::npos) << versions.out;
    EXPECT_NE(versions.out.find("  1.0\n"), std::string::npos) << versions.out;
    EXPECT_NE(versions.out.find("  2.0  (the newest)  (its content is not kept: it cannot be "
                                "published again)\n"),
              std::string::npos)
        << versions.out;

    const RunResult lost =
        runProgram({quarnelPublish, "--rollback", "2.0", server.string(), "--patch-history", "0"});
    EXPECT_EQ(lost.exitCode, 1);
    EXPECT_NE(lost.err.find("the content of a.txt"), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find("--patch-history 0 keeps its list only"), std::string::npos)
        << lost.err;

    const RunResult back =
        runProgram({quarnelPublish, "--rollback", "1.0", server.string(), "--patch-history", "0"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((server / "files.xml").c_str()));
    EXPECT_STREQ(doc.document_element().attribute("label").value(), "1.0");
    EXPECT_STREQ(doc.document_element().first_child().attribute("hash").value(),
                 md5Hex("one").c_str());
    ReleaseHistory history(tmp / "server.history");
    history.load();
    ASSERT_EQ(history.releases().size(), 3u);
    EXPECT_EQ(history.releases().back().restores, 1u);
}

// A channel is a server folder of its own inside the main one: its list names it, its history
// lies beside the main history, a .bz2 of content the main folder holds is that same file (one
// inode), and a client that knows nothing of channels, pointed at the channel's address, gets
// the channel's game.
TEST(ReleaseDesk, AChannelIsAServerFolderOfItsOwnThatSharesTheMainFoldersFiles) {
    TempDir tmp;
    const fs::path game = tmp / "game", beta = tmp / "beta", server = tmp / "server";
    writeGameFolder(game, {{"big.pak", noise(100000, 3)}, {"a.txt", "main"}});
    writeGameFolder(beta, {{"big.pak", noise(100000, 3)}, {"a.txt", "beta!"}, {"new.txt", "n"}});
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    const std::string mainList = readFileBytes(server / "files.xml");
    const auto before = contentUnder(server);
    const RunResult dry =
        publishGame(beta, server, {"--channel", "beta", "--label", "2.0-beta", "--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(contentUnder(server), before);
    const RunResult run = publishGame(beta, server, {"--channel", "beta", "--label", "2.0-beta"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(downloadLines(dry.out), downloadLines(run.out)) << dry.out;
    EXPECT_NE(run.out.find("channel beta: 1 .bz2 shared"), std::string::npos) << run.out;
    const fs::path channel = server / "channels/beta";
    EXPECT_EQ(stampOfPath((channel / "big.pak.bz2").c_str())->inode,
              stampOfPath((server / "big.pak.bz2").c_str())->inode);
    EXPECT_NE(stampOfPath((channel / "a.txt.bz2").c_str())->inode,
              stampOfPath((server / "a.txt.bz2").c_str())->inode);
    EXPECT_NE(
        readFileBytes(channel / "files.xml").find("<files label=\"2.0-beta\" channel=\"beta\">"),
        std::string::npos);
    EXPECT_EQ(readFileBytes(server / "files.xml"), mainList);
    EXPECT_TRUE(fs::exists(tmp / "server.history/channels/beta/releases.txt"));
    EXPECT_FALSE(fs::exists(server / "channels/beta.publish-state"));  // never where it is served
    for (const fs::path& folder : {server, channel}) {
        EXPECT_EQ(runProgram({programPath("quarnel-publish").string(), "--verify", folder.string()})
                      .exitCode,
                  0)
            << folder;
    }
    PhpServer php(server);
    TempDir player("quarnel-player");
    updateReceived(player.path(), php.baseUrl() + "channels/beta/");
    EXPECT_EQ(folderDigests(player.path(), {"data.dat"}), folderDigests(beta));

    for (const char* bad : {"Beta", "../x", ".hidden", "a/b", "main", ""}) {
        EXPECT_EQ(publishGame(beta, server, {"--channel", bad}).exitCode, 2) << bad;
    }
    // A game folder named channels would mix with the channels' folders: refused either way.
    writeGameFolder(game, {{"channels/beta/x.txt", "x"}, {"channels/gamma/y.txt", "y"}});
    const RunResult clash = publishGame(game, server);
    EXPECT_EQ(clash.exitCode, 1);
    EXPECT_NE(clash.err.find("channels/beta/x.txt would lie in the folder of the channel beta"),
              std::string::npos)
        << clash.err;
    fs::remove_all(game / "channels/beta");
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    const RunResult taken = publishGame(beta, server, {"--channel", "gamma"});
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_NE(taken.err.find("channels/gamma/y.txt"), std::string::npos) << taken.err;
}

// --notes publishes notes.txt beside files.xml, whose root names its digest and day (so a signed
// list vouches for them); a republish keeps them, a changed game without --notes drops them.
TEST(ReleaseDesk, TheNotesGoWithTheListThatNamesThem) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, {{"a.txt", "alpha"}});
    writeFileBytes(tmp / "notes.md", "## 1.4.2\n\n* faster \xe2\x9c\x93\n");
    ASSERT_EQ(publishGame(game, server, {"--notes", (tmp / "notes.md").string()}).exitCode, 0);
    EXPECT_EQ(readFileBytes(server / "notes.txt"), readFileBytes(tmp / "notes.md"));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((server / "files.xml").c_str()));
    EXPECT_EQ(std::string(doc.document_element().attribute("notes").value()),
              md5Hex(readFileBytes(tmp / "notes.md")));
    EXPECT_EQ(std::string(doc.document_element().attribute("released").value()).size(), 10u);
    const std::string list = readFileBytes(server / "files.xml");

    fs::remove(tmp / "server.publish-state");
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    EXPECT_EQ(readFileBytes(server / "files.xml"), list);
    EXPECT_TRUE(fs::exists(server / "notes.txt"));

    writeFileBytes(game / "a.txt", "alpha 2");
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    EXPECT_EQ(readFileBytes(server / "files.xml").find("notes="), std::string::npos);
    EXPECT_FALSE(fs::exists(server / "notes.txt"));

    writeFileBytes(tmp / "empty.md", "");  // empty notes are notes too: the list names them
    ASSERT_EQ(publishGame(game, server, {"--notes", (tmp / "empty.md").string()}).exitCode, 0);
    EXPECT_EQ(readFileBytes(server / "notes.txt"), "");
    EXPECT_NE(readFileBytes(server / "files.xml").find("notes=\"" + md5Hex("") + "\""),
              std::string::npos);

    writeFileBytes(tmp / "bad.md", std::string("not \xff UTF-8"));
    const RunResult bad = publishGame(game, server, {"--notes", (tmp / "bad.md").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("not UTF-8"), std::string::npos) << bad.err;
}
