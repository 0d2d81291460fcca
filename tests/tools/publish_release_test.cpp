// The operator's release desk: a rebuilt game that changes nothing on the server, release labels,
// the releases a server folder keeps and what players will download.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <pugixml.hpp>

#include "publish/rerun/FileStamp.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

void setMtime(const fs::path& p, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Every file under `root` with its stamp (device, inode, size, times).
std::map<std::string, FileStamp> stampsUnder(const fs::path& root) {
    std::map<std::string, FileStamp> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            out[entry.path().lexically_relative(root).generic_string()] =
                *stampOfPath(entry.path().c_str());
        }
    }
    return out;
}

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

}  // namespace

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
            setMtime(game / f.path, edit ? 1800000500 : 1800000000);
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
