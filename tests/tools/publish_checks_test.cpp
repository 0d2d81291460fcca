// quarnel-publish's guards and looks before and after publishing: one run per server folder,
// empty folders reported, --dry-run, --rehash and --verify, run as a program on real folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <pugixml.hpp>
#include <set>

#include "common/UniqueFd.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// Sets access and modification time to a whole second, so a test can later restore exactly the
// same stamp. The ASSERT leaves only this helper, and the calling test runs on with the failure
// recorded.
void setMtime(const fs::path& p, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// path -> hash of every entry of files.xml.
std::map<std::string, std::string> listedHashes(const fs::path& manifest) {
    // A list that cannot be loaded records a failure and yields an empty map, so the caller goes
    // on. If a path appeared twice, the later entry would win.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(manifest.c_str())) << manifest;
    std::map<std::string, std::string> out;
    for (pugi::xml_node node : doc.document_element().children()) {
        out[node.attribute("path").value()] = node.attribute("hash").value();
    }
    return out;
}

// Every file of a folder with its content and modification time: what "nothing written" means.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // The inode number is part of the state because a file replaced by a renamed copy gets
        // another one, even with equal content and time. Folders are recorded too: their
        // modification time moves when an entry is created or deleted, which gives away a
        // temporary file that is already gone. lstat describes a link itself, not its target.
        struct stat info {};
        ::lstat(e.path().c_str(), &info);
        std::string state = std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec) + " " +
                            std::to_string(info.st_ino);
        if (e.is_regular_file()) {
            state += " " + readFileBytes(e.path());
        }
        out[e.path().lexically_relative(dir).string()] = state;
    }
    return out;
}

// The "add/change/remove PATH" lines of a dry run, as a set of words.
std::set<std::string> dryRunLines(const std::string& out) {
    // A set makes the comparison independent of the order of the lines. The summary starts with a
    // number, as in "1 to add", so the prefix tests leave it out, and a last line without a
    // newline is not read.
    std::set<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        if (line.rfind("add ", 0) == 0 || line.rfind("change ", 0) == 0 ||
            line.rfind("remove ", 0) == 0) {
            lines.insert(line);
        }
    }
    return lines;
}

}  // namespace

TEST(PublishChecks, OneRunAtATimeAndEmptyFoldersAreReported) {
    TempDir tmp;
    writeGameFolder(tmp / "game", {{"a.txt", "a"}});
    // Both folders hold no file, but the message asked for below names the inner one.
    fs::create_directories(tmp / "game/saves/empty");
    fs::create_directories(tmp / "server");
    {
        // Another publish holds the folder.
        UniqueFd held(::open((tmp / "server").c_str(), O_RDONLY | O_DIRECTORY));
        // The lock is on the server folder itself. The publisher opens the folder anew, so its own
        // lock request conflicts with this one. The descriptor has to go with the end of the
        // block, or the publish after it would be turned away as well.
        ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
        const RunResult blocked = publishGame(tmp / "game", tmp / "server");
        EXPECT_EQ(blocked.exitCode, 1);
        EXPECT_NE(blocked.err.find("another quarnel-publish is writing into"), std::string::npos)
            << blocked.err;
        // The refused run must give up before it writes anything, not even a temporary file.
        EXPECT_TRUE(fs::is_empty(tmp / "server"));
    }
    // The empty folder is only a warning on the error output: the exit code stays 0.
    const RunResult run = publishGame(tmp / "game", tmp / "server");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("the empty folder saves/empty is not published"), std::string::npos)
        << run.err;
}

TEST(PublishChecks, DryRunListsWhatTheRealPublishThenChanges) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, {{"same.txt", "unchanged"},
                           {"touched.txt", "same content, new time"},
                           {"changed.txt", "version 1"},
                           {"old/deleted.txt", "bye"},
                           {"bz2 lost.txt", "its .bz2 is deleted on the server"}});
    // A fixed time in the past makes each later edit show as a newer time, however fast the test
    // runs.
    for (const auto& e : fs::recursive_directory_iterator(game)) {
        setMtime(e.path(), 1700000000);
    }

    // Into a folder that does not exist yet: everything is new, and the folder stays absent.
    const RunResult fresh = publishGame(game, server, {"--dry-run"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(dryRunLines(fresh.out).size(), 5u) << fresh.out;
    EXPECT_FALSE(fs::exists(server));

    // This publish is the baseline. Its hashes are kept because the next publish overwrites
    // files.xml.
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    const auto before = listedHashes(server / "files.xml");
    // One edit of each kind follows: new content, a new time over the same content, a deleted
    // file, an added file, and a .bz2 lost on the server while its source stays as it was.
    writeFileBytes(game / "changed.txt", "version 2, longer");
    setMtime(game / "touched.txt", 1750000000);
    fs::remove_all(game / "old");
    writeGameFolder(game, {{"new/added.txt", "new"}});
    fs::remove(server / "bz2 lost.txt.bz2");

    const auto serverBefore = snapshot(server);
    const RunResult dry = publishGame(game, server, {"--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(snapshot(server), serverBefore);  // nothing written, not even the index
    // touched.txt is absent because its content, and so its hash, is unchanged. The two changes in
    // the summary are changed.txt and the file whose .bz2 was lost.
    const std::set<std::string> expected = {"add new/added.txt", "change changed.txt",
                                            "change bz2 lost.txt", "remove old/deleted.txt"};
    EXPECT_EQ(dryRunLines(dry.out), expected) << dry.out;
    EXPECT_NE(dry.out.find("1 to add, 2 to change, 1 to remove; nothing was written"),
              std::string::npos)
        << dry.out;

    // The real publish of the same change does what the dry run said.
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    const auto after = listedHashes(server / "files.xml");
    // Works out what the real publish did from the two lists alone: a path only in the new one was
    // added, one only in the old one removed, and one in both with another hash changed.
    std::set<std::string> actual;
    for (const auto& [path, hash] : after) {
        if (!before.count(path)) {
            actual.insert("add " + path);
        } else if (before.at(path) != hash) {
            actual.insert("change " + path);
        }
    }
    for (const auto& [path, hash] : before) {
        if (!after.count(path)) {
            actual.insert("remove " + path);
        }
    }
    actual.insert("change bz2 lost.txt");  // same content, its .bz2 written again
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(fs::exists(server / "bz2 lost.txt.bz2"));
    // With nothing left to do the dry run lists nothing, not even touched.txt, whose new time
    // differed from the first publish.
    EXPECT_TRUE(dryRunLines(publishGame(game, server, {"--dry-run"}).out).empty());
}

TEST(PublishChecks, RehashFindsAnEditThatKeptSizeAndTime) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    // Both versions of config.ini are 10 bytes long, so with the time put back only reading the
    // content can tell them apart.
    writeGameFolder(game, {{"config.ini", "width=800\n"}, {"other.txt", "o"}});
    setMtime(game / "config.ini", 1700000000);
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    const auto first = listedHashes(server / "files.xml");

    writeFileBytes(game / "config.ini", "width=640\n");  // same size, time restored
    setMtime(game / "config.ini", 1700000000);
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    EXPECT_EQ(listedHashes(server / "files.xml"), first);  // trusted size and time

    // The plain dry run shares the blind spot of the plain publish. Adding --rehash makes it read
    // the contents, and then it names just the edited file.
    EXPECT_TRUE(dryRunLines(publishGame(game, server, {"--dry-run"}).out).empty());
    EXPECT_EQ(dryRunLines(publishGame(game, server, {"--dry-run", "--rehash"}).out),
              std::set<std::string>{"change config.ini"});
    const RunResult rehash = publishGame(game, server, {"--rehash"});
    ASSERT_EQ(rehash.exitCode, 0) << rehash.err;
    // other.txt is reused: its hash came out the same, so its .bz2 is not made again. --rehash
    // forces reading, not compressing.
    EXPECT_NE(rehash.out.find("1 compressed, 1 reused"), std::string::npos) << rehash.out;
    const auto second = listedHashes(server / "files.xml");
    EXPECT_EQ(second.at("config.ini"), md5Hex("width=640\n"));
    EXPECT_EQ(second.at("other.txt"), first.at("other.txt"));
    // Confirms that the .bz2 was renewed together with the hash. A new hash beside the old stream
    // would be reported here.
    EXPECT_EQ(verifyServerFolder(server).exitCode, 0);
}

TEST(PublishChecks, VerifyListsEveryDamagedOrMissingFile) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, {{"good.txt", "fine"},
                           {"Data/damaged.bin", noise(5000, 7)},
                           {"Data/missing.bin", "gone"},
                           {"short.txt", std::string(2000, 's')},
                           {"swapped.txt", "the list says another content"}});
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    const RunResult sound = verifyServerFolder(server);
    EXPECT_EQ(sound.exitCode, 0) << sound.out << sound.err;
    EXPECT_NE(sound.out.find("5 entries, every .bz2 matches files.xml"), std::string::npos)
        << sound.out;

    // Each of the four files is spoiled in a way that a different check finds: a broken stream of
    // the right size, a missing file, a size that is not the listed one, and a sound stream of
    // other content.
    std::string bz2 = readFileBytes(server / "Data/damaged.bin.bz2");
    bz2[bz2.size() / 2] ^= 0x55;  // same size, broken stream
    writeFileBytes(server / "Data/damaged.bin.bz2", bz2);
    fs::remove(server / "Data/missing.bin.bz2");
    const std::string shortBz2 = readFileBytes(server / "short.txt.bz2");
    writeFileBytes(server / "short.txt.bz2", shortBz2.substr(0, shortBz2.size() - 3));
    writeFileBytes(server / "swapped.txt.bz2", bzip2Compress("other content, same size here"));
    const std::string list = readFileBytes(server / "files.xml");
    // Read before the list is edited. The edit touches only the size, so this stays the digest
    // that the report must quote.
    const std::string listedSwapped = listedHashes(server / "files.xml").at("swapped.txt");
    {
        // The list names the new .bz2's size, so only the digest tells.
        std::string edited = list;
        // The search for the size starts at the entry's path, so it finds that entry's own
        // attribute, and the 6 skips the characters of size=" to reach the number.
        const size_t at = edited.find("path=\"swapped.txt\"");
        const size_t sizeAt = edited.find("size=\"", at) + 6;
        const size_t sizeEnd = edited.find('"', sizeAt);
        edited.replace(sizeAt, sizeEnd - sizeAt,
                       std::to_string(fs::file_size(server / "swapped.txt.bz2")));
        // files.xml.gz is left as it was and no longer matches the edited list. That is the fifth
        // problem expected below.
        writeFileBytes(server / "files.xml", edited);
    }

    // This run, without a thread count, is the reference for the outputs of the runs with 1 and 3
    // threads.
    const RunResult run = verifyServerFolder(server);
    EXPECT_EQ(run.exitCode, 1);
    // The entries are checked side by side; what is wrong is listed in the list's order whatever
    // the number of threads.
    for (const char* threads : {"1", "3"}) {
        const RunResult other = runProgram({programPath("quarnel-publish").string(), "--verify",
                                            server.string(), "--threads", threads});
        EXPECT_EQ(other.exitCode, 1);
        EXPECT_EQ(other.out, run.out) << "--threads " << threads;
    }
    struct Expected {
        std::string path;
        std::string what;
    };
    const std::vector<Expected> problems = {
        {"Data/damaged.bin", "damaged"},
        {"Data/missing.bin", "its .bz2 file is missing"},
        {"short.txt", "files.xml lists"},
        {"swapped.txt", "files.xml lists " + listedSwapped},
        {"files.xml.gz", "does not hold the bytes of files.xml"},
    };
    // Cuts out the line that begins with the path and looks for the reason in that line only, so
    // one file's reason cannot pass for another's.
    for (const auto& p : problems) {
        const size_t at = run.out.find(p.path + ": ");
        ASSERT_NE(at, std::string::npos) << p.path << "\n" << run.out;
        const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_NE(line.find(p.what), std::string::npos) << line;
    }
    EXPECT_EQ(run.out.find("good.txt"), std::string::npos) << run.out;
    // The two fives count different things: four spoiled entries plus files.xml.gz make the
    // problems, while the entries include good.txt.
    EXPECT_NE(run.err.find("5 problems in 5 entries"), std::string::npos) << run.err;

    // Without a list, or without the folder, the check fails with 1 like a damaged folder.
    // --verify together with --dry-run is a usage error and gives 2.
    fs::remove(server / "files.xml");
    EXPECT_EQ(verifyServerFolder(server).exitCode, 1);
    EXPECT_EQ(verifyServerFolder(tmp / "nowhere").exitCode, 1);
    EXPECT_EQ(runProgram({programPath("quarnel-publish").string(), "--verify", server.string(),
                          "--dry-run"})
                  .exitCode,
              2);
}

TEST(PublishChecks, VerifyDecodesLargeStreamsBlockByBlockWithTheSameVerdicts) {
    // Streams of more than a megabyte are decoded block by block on every thread; what they hold
    // and what is wrong with them reads as one thread decoding them in turn finds it: a damaged
    // block, a second stream after the first, other content than listed, and sound ones.
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    const std::string other = noise(2'000'000, 33);
    // Noise hardly shrinks under bzip2, so these contents give streams above the size at which the
    // block by block decoding starts. mixed.bin puts text before noise, so its blocks compress
    // unevenly.
    writeGameFolder(game, {{"big.bin", noise(3'000'000, 30)},
                           {"mixed.bin", wordText(4'000'000, 31) + noise(1'500'000, 31)},
                           {"damaged.bin", noise(2'500'000, 32)},
                           {"twice.bin", noise(2'000'000, 34)},
                           {"swapped.bin", noise(2'000'000, 35)}});
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    // If a stream fell to 1 MiB or less, the test could pass without using the path it is about,
    // so the sizes are asserted first.
    for (const char* name : {"big.bin", "mixed.bin", "damaged.bin", "twice.bin", "swapped.bin"}) {
        ASSERT_GT(fs::file_size(server / (std::string(name) + ".bz2")), 1u << 20) << name;
    }
    const RunResult sound = verifyServerFolder(server);
    EXPECT_EQ(sound.exitCode, 0) << sound.out << sound.err;

    std::string damaged = readFileBytes(server / "damaged.bin.bz2");
    // One flipped bit leaves the size as listed, so this file needs no edit of the list.
    damaged[damaged.size() / 2] ^= 0x10;
    writeFileBytes(server / "damaged.bin.bz2", damaged);
    writeFileBytes(server / "twice.bin.bz2",
                   readFileBytes(server / "twice.bin.bz2") + bzip2Compress("more"));
    // The replacement is 2 million bytes of noise as well, so it too is large enough for the block
    // by block path.
    writeFileBytes(server / "swapped.bin.bz2", bzip2Compress(other));
    {
        // The list names the new sizes, so only the streams tell.
        std::string list = readFileBytes(server / "files.xml");
        // The quotes around the name make the match exact. The positions are looked up anew for
        // each name, since a number of another length shifts all that follows.
        for (const char* name : {"twice.bin", "swapped.bin"}) {
            const size_t at = list.find(std::string("path=\"") + name + "\"");
            const size_t sizeAt = list.find("size=\"", at) + 6;
            list.replace(sizeAt, list.find('"', sizeAt) - sizeAt,
                         std::to_string(fs::file_size(server / (std::string(name) + ".bz2"))));
        }
        writeFileBytes(server / "files.xml", list);
        // The edited list no longer matches its .gz copy, which would be a problem of its own.
        // Removing the copy leaves the streams as what this test is about.
        fs::remove(server / "files.xml.gz");
    }
    const RunResult run = verifyServerFolder(server);
    EXPECT_EQ(run.exitCode, 1);
    // Sought as one piece, so the three lines must follow each other directly and in the list's
    // order. The -4 is libbz2's data error. The listed digest of swapped.bin is still the
    // published one, because only its size was edited.
    const std::string expected =
        "damaged.bin: the .bz2 file is damaged (bzip2 error -4)\n"
        "swapped.bin: its content has the digest " +
        md5Hex(other) + ", files.xml lists " +
        listedHashes(server / "files.xml").at("swapped.bin") +
        "\n"
        "twice.bin: the .bz2 file holds more than one stream\n";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    // Sound files must not be mentioned, neither the plain one nor the mixed one.
    EXPECT_EQ(run.out.find("big.bin"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("mixed.bin"), std::string::npos) << run.out;
    // With one thread nothing is decoded side by side, so equal output shows that the split into
    // blocks changes neither the verdicts nor their order.
    for (const char* threads : {"1", "2", "8"}) {
        const RunResult again = runProgram({programPath("quarnel-publish").string(), "--verify",
                                            server.string(), "--threads", threads});
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_EQ(again.out, run.out) << "--threads " << threads;
    }
}
