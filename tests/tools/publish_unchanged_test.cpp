// The republish that tells from stat() alone that nothing changed since the last run: when it may
// answer from the run's record, and every change that must send a run the whole way again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>

#include "publish/rerun/FileStamp.h"
#include "publish/rerun/RunRecord.h"
#include "support/TestSupport.h"
#include "tools/FolderStamps.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> listedHashes(const fs::path& manifest) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(manifest.c_str())) << manifest;
    std::map<std::string, std::string> out;
    for (pugi::xml_node node : doc.document_element().children()) {
        out[node.attribute("path").value()] = node.attribute("hash").value();
    }
    return out;
}

// The summary without its last line (the time spent, which varies).
std::string withoutTimes(const std::string& out) {
    return out.substr(0, out.find("time spent:"));
}

// The notes and warnings a run gave (not its progress).
std::string notesOf(const std::string& err) {
    std::string out;
    for (size_t at = 0; at < err.size();) {
        const size_t end = std::min(err.find('\n', at), err.size());
        const std::string_view line = std::string_view(err).substr(at, end - at);
        if (line.starts_with("note:") || line.starts_with("warning:")) {
            out.append(line).append("\n");
        }
        at = end + 1;
    }
    return out;
}

// A game of files at the top and in folders, an empty folder and a --critical pattern that
// matches nothing (so a run gives notes about the game folder), published once.
struct Published {
    TempDir tmp;
    fs::path game = tmp / "game";
    fs::path server = tmp / "server";
    fs::path history = tmp / "server.history";
    fs::path record = tmp / "server.publish-state";
    std::vector<std::string> args{"--critical", "nothing/*"};
    RunResult first;

    Published() {
        writeGameFolder(
            game,
            {{"a.txt", "alpha"}, {"maps/b.map", noise(3000, 1)}, {"maps/deep/c.txt", "gamma"}});
        fs::create_directories(game / "saves");
        for (const char* f : {"a.txt", "maps/b.map", "maps/deep/c.txt"}) {
            setMtime(game / f, 1700000000);
        }
        first = publishGame(game, server, args);
    }
};

}  // namespace

// About sixty runs of the program (a first publish, the republish and --verify per case, each
// case a different reason to go the whole way): a few seconds on a loaded machine.
TEST(UnchangedRepublish, AnswersFromTheRecordOnlyWhenNothingChanged) {
    struct Case {
        const char* what;
        std::function<void(Published&)> change;
        std::vector<std::string> args;  // besides the first run's
        bool fromRecord;
        bool staleDigest = false;  // a.txt keeps its earlier digest (size and time put back)
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](Published&) {}, {}, true},
        {"another number of threads", [](Published&) {}, {"--threads", "1"}, true},
        {"a file's content, size and time put back",
         [](Published& p) {
             writeFileBytes(p.game / "a.txt", "ALPHA");
             setMtime(p.game / "a.txt", 1700000000);
         },
         {},
         false,
         true},
        {"a file touched", [](Published& p) { setMtime(p.game / "a.txt", 1750000000); }, {}, false},
        {"a file replaced by a copy of the same size and time",
         [](Published& p) {
             writeFileBytes(p.tmp / "copy", "gamma");
             setMtime(p.tmp / "copy", 1700000000);
             fs::rename(p.tmp / "copy", p.game / "maps/deep/c.txt");
         },
         {},
         false},
        {"a file added",
         [](Published& p) { writeFileBytes(p.game / "maps/new.txt", "n"); },
         {},
         false},
        {"a file removed", [](Published& p) { fs::remove(p.game / "maps/deep/c.txt"); }, {}, false},
        {"an empty folder added",
         [](Published& p) { fs::create_directory(p.game / "more"); },
         {},
         false},
        {"another --critical", [](Published&) {}, {"--critical", "a.txt"}, false},
        {"another --patch-history", [](Published&) {}, {"--patch-history", "0"}, false},
        {"another --patch-level", [](Published&) {}, {"--patch-level", "3"}, false},
        {"--rehash", [](Published&) {}, {"--rehash"}, false},
        {"a .bz2 removed from the server",
         [](Published& p) { fs::remove(p.server / "maps/deep/c.txt.bz2"); },
         {},
         false},
        {"a .bz2 at the top rewritten in place",
         [](Published& p) { writeFileBytes(p.server / "a.txt.bz2", "damaged"); },
         {},
         false},
        {"files.xml.gz replaced",
         [](Published& p) { writeFileBytes(p.server / "files.xml.gz", "not the list"); },
         {},
         false},
        {"a file put into the server folder",
         [](Published& p) { writeFileBytes(p.server / "robots.txt", "keep me"); },
         {},
         false},
        {"the history's list edited",
         [](Published& p) {
             writeFileBytes(p.history / "versions.txt",
                            readFileBytes(p.history / "versions.txt") + "\n");
         },
         {},
         false},
        {"the record removed", [](Published& p) { fs::remove(p.record); }, {}, false},
        {"the record cut short",
         [](Published& p) {
             const std::string bytes = readFileBytes(p.record);
             writeFileBytes(p.record, bytes.substr(0, bytes.size() - 1));
         },
         {},
         false},
        {"a byte of the record changed",
         [](Published& p) {
             std::string bytes = readFileBytes(p.record);
             bytes[bytes.size() / 2] ^= 1;
             writeFileBytes(p.record, bytes);
         },
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Published p;
        ASSERT_EQ(p.first.exitCode, 0) << p.first.err;
        ASSERT_TRUE(fs::exists(p.record));
        c.change(p);
        const auto recordBefore = stampOfPath(p.record.c_str());
        const auto serverBefore = stampsUnder(p.server);
        const auto historyBefore = stampsUnder(p.history);
        std::vector<std::string> args = p.args;
        args.insert(args.end(), c.args.begin(), c.args.end());

        const RunResult again = publishGame(p.game, p.server, args);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(stampOfPath(p.record.c_str()) == recordBefore, c.fromRecord);
        EXPECT_TRUE(fs::exists(p.record));  // a run that went the whole way leaves a new one
        if (c.fromRecord) {
            EXPECT_EQ(stampsUnder(p.server), serverBefore);
            EXPECT_EQ(stampsUnder(p.history), historyBefore);
            // It says what a run that goes the whole way says (the game folder's notes too).
            fs::remove(p.record);
            const RunResult whole = publishGame(p.game, p.server, args);
            ASSERT_EQ(whole.exitCode, 0) << whole.err;
            EXPECT_EQ(withoutTimes(again.out), withoutTimes(whole.out));
            EXPECT_EQ(notesOf(again.err), notesOf(whole.err));
            EXPECT_NE(notesOf(again.err), "");
        }
        // Whichever way it went, the server folder is whole and lists what the game holds.
        EXPECT_EQ(
            runProgram({programPath("quarnel-publish").string(), "--verify", p.server.string()})
                .exitCode,
            0);
        std::map<std::string, std::string> expected;
        for (const auto& entry : fs::recursive_directory_iterator(p.game)) {
            if (entry.is_regular_file()) {
                expected[entry.path().lexically_relative(p.game).generic_string()] =
                    md5Hex(readFileBytes(entry.path()));
            }
        }
        if (c.staleDigest) {
            expected["a.txt"] = md5Hex("alpha");  // as documented: --rehash finds it
        }
        EXPECT_EQ(listedHashes(p.server / "files.xml"), expected);
    }
}

// A run that fails or is only a look writes no record and leaves the last one as it was.
TEST(UnchangedRepublish, DryRunsAndRefusedRunsLeaveTheRecord) {
    Published p;
    ASSERT_EQ(p.first.exitCode, 0) << p.first.err;
    const auto record = stampOfPath(p.record.c_str());
    ASSERT_TRUE(record);
    std::vector<std::string> args = p.args;
    args.push_back("--dry-run");
    const RunResult dry = publishGame(p.game, p.server, args);
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("0 to add, 0 to change, 0 to remove"), std::string::npos) << dry.out;
    EXPECT_EQ(stampOfPath(p.record.c_str()), record);

    // A link to a folder is refused by the scan as before, and the record goes: the game is no
    // longer the one it describes.
    fs::create_directory_symlink(p.game / "maps", p.game / "linked");
    const RunResult refused = publishGame(p.game, p.server, p.args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("a symbolic link to a folder is not published"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(p.record));
}

TEST(RunRecord, ReadsBackWhatItWroteAndRefusesEveryCutOrChange) {
    RunRecord record;
    record.settings = "settings";
    record.notes = {"note: one", "warning: two"};
    record.files = 3;
    record.sourceBytes = 1234;
    record.compressedBytes = 567;
    record.patches = 2;
    record.patchBytes = 89;
    record.emptyFolders = {"empty", "maps/empty"};
    record.addFile("", "a.txt", FileStamp{1, 2, 3, 4, 5, 6, 7});
    record.addFile("maps", "b.map", FileStamp{1, 8, 9, 10, 11, 12, 13});
    record.addFile("maps", "c.map", FileStamp{1, 14, 15, 16, 17, 18, 19});
    record.outputs = {{"/srv/files.xml", FileStamp{2, 3, 4, 5, 6, 7, 8}}, {"/srv/absent", {}}};
    const std::string bytes = record.serialize();

    const auto back = RunRecord::parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serialize(), bytes);
    ASSERT_EQ(back->folders.size(), 2u);
    EXPECT_EQ(back->name(back->folders[1], 1), "c.map");
    EXPECT_EQ(back->folders[1].stamps[1], (FileStamp{1, 14, 15, 16, 17, 18, 19}));
    EXPECT_FALSE(back->outputs[1].stamp);

    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(RunRecord::parse(std::string_view(bytes).substr(0, cut))) << cut;
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string changed = bytes;
        changed[at] ^= 0x10;
        EXPECT_FALSE(RunRecord::parse(changed)) << at;
    }
}

// The record's place beside the server folder is taken by the game folder: no record is kept
// (it would replace or remove the game), and publishing works as before.
TEST(UnchangedRepublish, KeepsNoRecordWhereTheGameFolderLies) {
    TempDir tmp;
    const fs::path game = tmp / "server.publish-state", server = tmp / "server";
    writeGameFolder(game, {{"a.txt", "alpha"}});
    for (int run = 0; run < 2; ++run) {
        const RunResult result = publishGame(game, server, {"--patch-history", "0"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readFileBytes(game / "a.txt"), "alpha");
    }
}
