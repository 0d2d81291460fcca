// quarnel-publish's patches: the history of versions, patches.xml and its patches, --dry-run and
// --verify over them, run as a program on real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <pugixml.hpp>
#include <regex>
#include <set>

#include "support/TestSupport.h"

using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Text and binary in turns.
std::string mixed(std::size_t n, unsigned seed) {
    // Even parts are word text of size 8192 and odd parts noise of size 4096, each seeded with
    // seed + part so that no piece is asked for with the seed of another. The loop stops at the
    // first size of n or more, and resize cuts the rest, so the result has exactly n bytes.
    std::string out;
    for (unsigned part = 0; out.size() < n; ++part) {
        out += part % 2 ? noise(4096, seed + part) : wordText(8192, seed + part);
    }
    out.resize(n);
    return out;
}

// Version `v` of the large file: the same content with a few bytes of its own.
std::string version(int v) {
    // The base is built on the first call and shared; each call edits its own copy. Version 1 has
    // its own 64 bytes at offset 6000 and version 4 at 21000, so the edits of two versions never
    // overlap and the rest stays equal, which keeps a patch between them small. An offset past the
    // end of the base makes replace throw, so v can't grow beyond 40.
    static const std::string base = mixed(200 * 1024, 3);
    return std::string(base).replace(1000 + 5000 * v, 64, noise(64, 100 + v));
}

// from -> to of every patch patches.xml lists for `path`.
std::multimap<std::string, std::string> listedPatches(const fs::path& server,
                                                      const std::string& path) {
    pugi::xml_document doc;
    std::multimap<std::string, std::string> out;
    // A list that is absent or doesn't parse gives the same empty result as one without patches
    // for the path. A test that expects no list has to check for the file itself.
    if (!doc.load_file((server / "patches.xml").c_str())) {
        return out;
    }
    for (const pugi::xml_node p : doc.document_element().children("patch")) {
        if (p.attribute("path").value() == path) {
            // A multimap keeps a pair that is listed twice, so a duplicate in patches.xml shows up
            // as a mismatch with the expected pairs.
            out.emplace(p.attribute("from").value(), p.attribute("to").value());
        }
    }
    return out;
}

std::set<std::string> filesUnder(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    // The error_code forms of the constructor and of increment don't throw: a folder that doesn't
    // exist gives an empty set, which the tests for removed or never made patches rely on. The
    // default-constructed iterator is the end.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != decltype(it)();
         it.increment(ec)) {
        if (it->is_regular_file()) {
            out.insert(it->path().lexically_relative(dir).string());
        }
    }
    return out;
}

// Content and time of every file: what "nothing written" means.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const std::string& rel : filesUnder(dir)) {
        struct stat info {};
        ::lstat((dir / rel).c_str(), &info);
        // The time goes in to the nanosecond beside the content, so a file rewritten with the very
        // same bytes still makes two snapshots differ.
        out[rel] = std::to_string(info.st_mtim.tv_sec) + "." +
                   std::to_string(info.st_mtim.tv_nsec) + " " + readFileBytes(dir / rel);
    }
    return out;
}

RunResult publishPatched(const fs::path& game, const fs::path& server, const fs::path& history,
                         std::vector<std::string> extra = {}) {
    // The common options go in front of the test's own: {"--patch-history", "2"} becomes --history
    // H --patch-level 5 --patch-history 2.
    extra.insert(extra.begin(), {"--history", history.string(), "--patch-level", "5"});
    return publishGame(game, server, extra);
}

// Takes the served folder alone: neither the game nor the history is passed, so the check has to
// work from what is published.
RunResult verify(const fs::path& server) {
    return runProgram({programPath("quarnel-publish").string(), "--verify", server.string()});
}

// The paths are initialised from tmp, so tmp must stay the first member. The history lies beside
// the other two folders because the program refuses one inside either of them. Nothing but the
// temporary folder is made here.
struct Folders {
    TempDir tmp{"quarnel-patches"};
    fs::path game = tmp / "game";
    fs::path server = tmp / "server";
    fs::path history = tmp / "history";
};

}  // namespace

// Publishes four versions with a history of two, then republishes the fourth unchanged, then turns
// patches off. Each stage works on the folders the stage before it left, so their order matters.
TEST(PublishPatches, KeepsTheLastVersionsAndOnlyTheirPatches) {
    Folders f;
    std::vector<std::string> digests;
    for (int v = 1; v <= 4; ++v) {
        writeGameFolder(
            f.game, {{"data/big.pak", version(v)}, {"small.txt", "version " + std::to_string(v)}});
        const RunResult r = publishPatched(f.game, f.server, f.history, {"--patch-history", "2"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Version v ends up at digests[v - 1]: digests[3] is the current version and digests[0]
        // the one that has to drop out.
        digests.push_back(folderDigests(f.game)["data/big.pak"]);
    }
    // Patches from versions 2 and 3 to version 4; version 1 has left the history.
    const std::multimap<std::string, std::string> expected = {{digests[1], digests[3]},
                                                              {digests[2], digests[3]}};
    EXPECT_EQ(listedPatches(f.server, "data/big.pak"), expected);
    EXPECT_TRUE(listedPatches(f.server, "small.txt").empty()) << "below 64 KiB";
    // A patch lies at patches/<digest of the new version>/<digest of the old version>.zst. The
    // comparison is with the whole set, so a leftover patch to version 2 or 3 would fail it.
    EXPECT_EQ(filesUnder(f.server / "patches"),
              (std::set<std::string>{digests[3] + "/" + digests[1] + ".zst",
                                     digests[3] + "/" + digests[2] + ".zst"}));
    std::set<std::string> objects = filesUnder(f.history / "objects");
    EXPECT_EQ(objects.count(digests[0]), 0u);
    // Each count in a set is 0 or 1, so a sum of 3 means that all three are there: the two earlier
    // versions and the current one.
    EXPECT_EQ(objects.count(digests[1]) + objects.count(digests[2]) + objects.count(digests[3]),
              3u);
    const RunResult sound = verify(f.server);
    EXPECT_EQ(sound.exitCode, 0) << sound.out;

    // Republishing without changes makes and writes no patch, and leaves the list as it was.
    const auto before = snapshot(f.server / "patches");
    const auto listBefore = fs::last_write_time(f.server / "patches.xml");
    const auto historyBefore = snapshot(f.history / "objects");
    const RunResult again = publishPatched(f.game, f.server, f.history, {"--patch-history", "2"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(has(again.out, "patches: 0 made, 2 kept, 0 removed")) << again.out;
    // What the release cost, one figure per kind of work, each in seconds to a tenth.
    EXPECT_TRUE(std::regex_search(
        again.out, std::regex("\ntime spent: bzip2 [0-9]+\\.[0-9] s, patches [0-9]+\\.[0-9] s\n")))
        << again.out;
    EXPECT_EQ(snapshot(f.server / "patches"), before);
    EXPECT_EQ(fs::last_write_time(f.server / "patches.xml"), listBefore);
    EXPECT_EQ(snapshot(f.history / "objects"), historyBefore);

    // Patches turned off: the list and the patches go.
    ASSERT_EQ(publishPatched(f.game, f.server, f.history, {"--patch-history", "0"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(f.server / "patches.xml"));
    EXPECT_FALSE(fs::exists(f.server / "patches"));
}

// Tries a history inside the server folder, inside the game folder and equal to the server folder.
// The missing files.xml shows that the refusal comes before the list is published.
TEST(PublishPatches, AHistoryFolderInsideTheServedOrGameFolderIsRefused) {
    Folders f;
    writeGameFolder(f.game, {{"a.bin", version(1)}});
    for (const fs::path& inside : {f.server / "history", f.game / "history", f.server}) {
        SCOPED_TRACE(inside.string());
        const RunResult r = publishGame(f.game, f.server, {"--history", inside.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(has(r.err, "must lie outside the server folder and the game folder")) << r.err;
        EXPECT_FALSE(fs::exists(f.server / "files.xml"));
    }
    // By default it lies beside the server folder.
    ASSERT_EQ(publishGame(f.game, f.server).exitCode, 0);
    EXPECT_TRUE(fs::is_directory(f.tmp / "server.history/objects"));
}

// Two noise files with different seeds have next to nothing in common, so a patch would save
// nothing. At 128 KiB they are above the 64 KiB limit, so their size isn't what keeps the patch
// away.
TEST(PublishPatches, AChangeTooLargeForAPatchGetsNone) {
    Folders f;
    writeGameFolder(f.game, {{"a.bin", noise(128 * 1024, 1)}});
    ASSERT_EQ(publishPatched(f.game, f.server, f.history).exitCode, 0);
    writeGameFolder(f.game, {{"a.bin", noise(128 * 1024, 2)}});
    const RunResult r = publishPatched(f.game, f.server, f.history);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(f.server / "patches.xml"));
    EXPECT_TRUE(filesUnder(f.server / "patches").empty());
}

TEST(PublishPatches, DryRunNamesThePatchesAndWritesNothing) {
    Folders f;
    writeGameFolder(f.game, {{"data/big.pak", version(1)}});
    ASSERT_EQ(publishPatched(f.game, f.server, f.history).exitCode, 0);
    writeGameFolder(f.game, {{"data/big.pak", version(2)}});
    // Taken after version 2 is in the game folder but before the dry run, so any write to the
    // server or the history, even of equal bytes, shows up.
    const auto server = snapshot(f.server);
    const auto history = snapshot(f.history);
    const RunResult r = publishPatched(f.game, f.server, f.history, {"--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "patch data/big.pak from 1 earlier version\n")) << r.out;
    EXPECT_EQ(snapshot(f.server), server);
    EXPECT_EQ(snapshot(f.history), history);
}

TEST(PublishPatches, VerifyFindsWhatIsWrongWithThePatches) {
    // One way to spoil a sound publication: problem is the text that --verify must then print. The
    // lambdas capture nothing, which lets them convert to the plain function pointer.
    struct Damage {
        const char* name;
        const char* problem;
        void (*apply)(const fs::path& server);
    };
    const std::vector<Damage> damages = {
        {"a patch one byte longer", "bytes, the list gives",
         [](const fs::path& server) {
             for (const auto& p : fs::recursive_directory_iterator(server / "patches")) {
                 if (p.is_regular_file()) {
                     writeFileBytes(p.path(), readFileBytes(p.path()) + "x");
                 }
             }
         }},
        {"a patch that is gone", "is missing",
         [](const fs::path& server) { fs::remove_all(server / "patches"); }},
        {"a file the list does not name", "not listed in patches.xml",
         [](const fs::path& server) { writeFileBytes(server / "patches/stray.zst", "x"); }},
        {"a list for another version", "files.xml lists",
         [](const fs::path& server) {
             std::string list = readFileBytes(server / "patches.xml");
             // Steps over the four characters of to=" to the start of the digest. 32 characters
             // replace 32, so the rest of the list keeps its place.
             const std::size_t at = list.find("to=\"") + 4;
             list.replace(at, 32, std::string(32, '0'));
             writeFileBytes(server / "patches.xml", list);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Fresh folders for each damage, so that the problem reported can't come from an earlier
        // one. Two versions are published because the first has nothing to make a patch from.
        Folders f;
        writeGameFolder(f.game, {{"data/big.pak", version(1)}});
        ASSERT_EQ(publishPatched(f.game, f.server, f.history).exitCode, 0);
        writeGameFolder(f.game, {{"data/big.pak", version(2)}});
        ASSERT_EQ(publishPatched(f.game, f.server, f.history).exitCode, 0);
        // The undamaged state must pass first; otherwise the exit code 1 below would prove nothing
        // about the damage.
        ASSERT_EQ(verify(f.server).exitCode, 0);
        damage.apply(f.server);
        const RunResult r = verify(f.server);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(has(r.out, damage.problem)) << r.out;
    }
}

TEST(PublishPatches, BadPatchOptionsAreUsageErrors) {
    // Only the first element names its type; the loop needs that to deduce the list. Exit code 2
    // stands for wrong usage, unlike the 1 of a refused folder. A history of 0 is valid and turns
    // patches off, so -1 is the first value below the range.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--patch-history", "x"},
                                                 {"--patch-history", "-1"},
                                                 {"--patch-level", "0"},
                                                 {"--patch-level", "23"}}) {
        const RunResult r = publishGame("game", "server", args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1];
    }
}
