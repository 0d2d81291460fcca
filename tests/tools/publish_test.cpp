// quarnel-publish, run as a program on real folders, and the parts it is built from.
#include <bzlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <regex>
#include <thread>

#include "common/ManifestWriter.h"
#include "common/UniqueFd.h"
#include "publish/ElfRunPath.h"
#include "publish/GlobMatch.h"
#include "publish/GzipList.h"
#include "publish/TerminalReporter.h"
#include "publish/Timestamp.h"
#include "support/LauncherFile.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// True when data is exactly one complete bzip2 stream with block size 9.
bool isSingleStream(const std::string& data) {
    // Checked before the decompressor is set up, so empty or shorter data returns false here with
    // nothing to release. The fourth byte is the level digit: a stream made with any other block
    // size fails even if it unpacks well.
    if (data.compare(0, 4, "BZh9") != 0) {
        return false;
    }
    bz_stream s{};
    BZ2_bzDecompressInit(&s, 0, 0);
    s.next_in = const_cast<char*>(data.data());
    s.avail_in = static_cast<unsigned>(data.size());
    // The unpacked bytes are thrown away. One 64 KiB buffer is filled again on each round, so the
    // check takes the same memory for an empty file and for a large one.
    std::string sink(1 << 16, '\0');
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        s.next_out = sink.data();
        s.avail_out = static_cast<unsigned>(sink.size());
        rc = BZ2_bzDecompress(&s);
        // A truncated stream gives BZ_OK again and again without progress, and without this exit
        // the loop would never end. Used-up input is not enough to stop, because the library may
        // still hold output. An untouched buffer shows that it has none.
        if (rc == BZ_OK && s.avail_in == 0 && s.avail_out == sink.size()) {
            break;
        }
    }
    // BZ_STREAM_END comes at the end of the first stream. Input left over at that point is a
    // second stream or stray bytes, and either makes the answer false.
    bool single = rc == BZ_STREAM_END && s.avail_in == 0;
    BZ2_bzDecompressEnd(&s);
    return single;
}

// Sets access and modification time alike, to a whole second. The assertion returns from this
// helper alone, so after a failure the calling test still goes on.
void setMtime(const fs::path& p, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// One element of the manifest. The attributes are kept twice because the map sorts them by name:
// attributeOrder is what lets a test check the order in which they were written.
struct Entry {
    std::string element;
    std::vector<std::string> attributeOrder;
    std::map<std::string, std::string> attrs;
};

// files.xml read with pugixml, in document order.
std::vector<Entry> readManifestFile(const fs::path& file) {
    pugi::xml_document doc;
    auto parsed = doc.load_file(file.c_str());
    // A function that returns a value cannot use the ASSERT macros. An unreadable file is recorded
    // as a failure and the list comes back empty or short, so callers check its length before they
    // index it.
    EXPECT_TRUE(parsed) << parsed.description();
    std::vector<Entry> out;
    for (auto node : doc.document_element().children()) {
        Entry e;
        e.element = node.name();
        for (auto a : node.attributes()) {
            e.attributeOrder.push_back(a.name());
            e.attrs[a.name()] = a.value();
        }
        out.push_back(e);
    }
    return out;
}

// Two entries with the same path collapse into the later one, so duplicates have to be looked for
// in the list before it is turned into a map. An element without a path throws.
std::map<std::string, Entry> byPath(const std::vector<Entry>& entries) {
    std::map<std::string, Entry> m;
    for (const auto& e : entries) {
        m[e.attrs.at("path")] = e;
    }
    return m;
}

// The attribute holds the bits of a double as hexadecimal digits: 3FF0000000000000 is read as an
// integer and reinterpreted as 1.0. It throws for an entry without a timestamp, such as the self
// entry.
double timestampOf(const Entry& e) {
    return bitsDouble(std::stoull(e.attrs.at("timestamp"), nullptr, 16));
}

// Names that need XML escaping, hold UTF-8, spaces or quotes, or equal the server's own files,
// with contents from empty to 1 MiB, which is more than one bzip2 block of 900,000 bytes. The
// split literals are needed: a hex escape takes all hex digits after it, so the "e" following \x9f
// would become part of the escape.
const std::vector<GameFile> kTrickyGame = {
    {"readme.txt", "hello\n"},
    {"empty file", ""},
    {"Maps & Levels/forest & river.map", noise(70000, 1)},
    {"Maps & Levels/M\xc3\xbcnchen/stra\xc3\x9f"
     "e.dat",
     "Gr\xc3\xbc\xc3\x9f"
     "e"},
    {"\xe6\x97\xa5\xe6\x9c\xac/\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf.bin", noise(1000, 2)},
    {"quotes/\"double\" and 'single' <angle>.txt", "q"},
    {"deep/a/b/c/d/e/f/leaf.txt", std::string(300000, 'z')},
    {"config/user settings.cfg", "volume=7\n"},
    {"bin/game.exe", noise(1 << 20, 3)},
    {"files.xml", "a game file that happens to be called files.xml"},
    {"download.php", "<?php echo 'not the server script'; ?>"},
    {" leading and trailing space ", "s"},
    {"percent%20sign+plus.txt", "p"},
};

}  // namespace

TEST(Publish, WritesManifestAndOneSingleStreamPerFile) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, kTrickyGame);
    // Each pattern picks one file of the list: bin\*.exe marks bin/game.exe although it is written
    // with a backslash, and *.cfg has no separator and still finds config/user settings.cfg in its
    // folder.
    auto run = publishGame(game, server, {"--critical", "bin\\*.exe", "--once", "*.cfg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    auto entries = readManifestFile(server / "files.xml");
    // Compared on the list, since byPath would hide a path that was written twice.
    ASSERT_EQ(entries.size(), kTrickyGame.size());
    auto m = byPath(entries);
    for (const auto& f : kTrickyGame) {
        SCOPED_TRACE(f.path);
        ASSERT_TRUE(m.count(f.path));
        const Entry& e = m[f.path];
        bool critical = f.path == "bin/game.exe";
        bool once = f.path == "config/user settings.cfg";
        EXPECT_EQ(e.element, critical ? "critical" : "normal");
        // The optional "once" goes between timestamp and length, so length stays last whether or
        // not the file is marked.
        std::vector<std::string> order = {"path", "size", "hash", "timestamp"};
        if (once) {
            order.push_back("once");
        }
        order.push_back("length");
        EXPECT_EQ(e.attributeOrder, order);
        EXPECT_EQ(e.attrs.at("length"), std::to_string(f.content.size()));
        EXPECT_EQ(e.attrs.at("hash"), md5Hex(f.content));
        // The number parser would take fewer digits as well, so the padding to 16 has to be
        // checked apart from the value.
        ASSERT_EQ(e.attrs.at("timestamp").size(), 16u);
        struct stat st {};
        ASSERT_EQ(::stat((game / fs::path(f.path)).c_str(), &st), 0);
        // Timestamps count days, with 25569.0 at Unix time 0, so 43200 seconds later is 25569.5.
        // The nanoseconds are included because the tolerance of 1e-9 day is about 86 microseconds,
        // and dropping them could miss by nearly a second.
        double unixSeconds = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        EXPECT_NEAR(timestampOf(e), 25569.0 + unixSeconds / 86400.0, 1e-9);

        std::string bz2 = readFileBytes(server / fs::path(f.path + ".bz2"));
        // In the manifest "size" is the number of compressed bytes to fetch, while "length",
        // checked above, is the size of the game file itself.
        EXPECT_EQ(e.attrs.at("size"), std::to_string(bz2.size()));
        EXPECT_TRUE(isSingleStream(bz2));
        EXPECT_EQ(bzip2Decompress(bz2), f.content);
    }
    // The script the server needs, byte for byte the one in the source tree.
    EXPECT_EQ(readFileBytes(server / "download.php"),
              readFileBytes(sourceDir() / "server/download.php"));
    // The manifest text escapes what XML needs escaped.
    std::string xml = readFileBytes(server / "files.xml");
    // Looked up in the raw text, because pugixml has already turned the escapes back into
    // characters in the entries read above.
    EXPECT_NE(xml.find("path=\"Maps &amp; Levels/forest &amp; river.map\""), std::string::npos);
    EXPECT_NE(xml.find("&quot;double&quot; and &apos;single&apos; &lt;angle&gt;"),
              std::string::npos);
    // The list compressed for web servers that send it to clients asking for gzip.
    const RunResult gunzip = runProgram({"gzip", "-dc", (server / "files.xml.gz").string()});
    // Unpacked by the gzip program rather than by the project's own code, so a mistake shared by
    // its writer and its reader could not pass here.
    EXPECT_EQ(gunzip.exitCode, 0) << gunzip.err;
    EXPECT_EQ(gunzip.out, xml);
}

// The game folder has two files and the launcher comes from elsewhere, yet the manifest must hold
// two entries and not three: the game's "launcher" gives way to the one named by --self.
TEST(Publish, SelfEntryComesFirstAndReplacesAGameFileOfTheSameName) {
    TempDir tmp;
    writeGameFolder(tmp / "game", {{"data.pak", "d"}, {"launcher", "old copy in the game folder"}});
    fs::create_directories(tmp / "build");
    writeLauncherFile(tmp / "build/launcher", "new launcher bytes");
    auto run =
        publishGame(tmp / "game", tmp / "server", {"--self", (tmp / "build/launcher").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Leaving out the game's copy is not an error, but it must not happen silently: the run
    // succeeds and names the file in its messages.
    EXPECT_NE(run.err.find("launcher"), std::string::npos);
    auto entries = readManifestFile(tmp / "server/files.xml");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].element, "self");
    // A self entry has no timestamp, so timestampOf must not be used on it.
    EXPECT_EQ(entries[0].attributeOrder,
              (std::vector<std::string>{"path", "size", "hash", "length"}));
    // The expected length and hash come from the file as it stands on disk, not from the short
    // text handed to the helper.
    const std::string launcher = readFileBytes(tmp / "build/launcher");
    EXPECT_EQ(entries[0].attrs["length"], std::to_string(launcher.size()));
    EXPECT_EQ(entries[0].attrs["path"], "launcher");
    EXPECT_EQ(entries[0].attrs["hash"], md5Hex(launcher));
    std::string bz2 = readFileBytes(tmp / "server/launcher.bz2");
    EXPECT_EQ(entries[0].attrs["size"], std::to_string(bz2.size()));
    EXPECT_EQ(bzip2Decompress(bz2), launcher);
    EXPECT_EQ(entries[1].attrs["path"], "data.pak");
}

// The launcher renamed (mygame-launcher) while the game folder still holds the old
// quarnel-launcher: players would get both, so the run says so; other programs are not named.
TEST(Publish, AnotherLauncherInTheGameFolderIsSaid) {
    TempDir tmp;
    writeGameFolder(tmp / "game", {{"game.sh", "#!/bin/sh\n"}});
    writeLauncherFile(tmp / "game/quarnel-launcher", "the old launcher");
    // Both files are made executable, so the permission alone cannot be what triggers the warning.
    // The check on game.sh further down depends on this.
    for (const char* program : {"game.sh", "quarnel-launcher"}) {
        fs::permissions(tmp / "game" / program, fs::perms::owner_exec, fs::perm_options::add);
    }
    fs::create_directories(tmp / "build");
    writeLauncherFile(tmp / "build/mygame-launcher", "the new launcher");
    const RunResult run = publishGame(tmp / "game", tmp / "server",
                                      {"--self", (tmp / "build/mygame-launcher").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: quarnel-launcher in the game folder is a launcher too"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("game.sh"), std::string::npos) << run.err;
    // Without --self the game folder's launcher is the operator's business.
    const RunResult plain = publishGame(tmp / "game", tmp / "other");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err.find("launcher too"), std::string::npos) << plain.err;
}

// The fixture's run path is $ORIGIN/libs/qt9. Run once with a file in that folder of the game and
// once without, which shows that the attribute depends on the published files as well as on the
// executable.
TEST(Publish, SelfEntryNamesTheLauncherLibraryFolderWhenTheGameCarriesIt) {
    for (const bool carried : {true, false}) {
        TempDir tmp;
        const fs::path fixture = tmp / "runpath_fixture";
        // Works on a copy because the launcher settings are added to the file, and the built
        // fixture is read by other tests too.
        fs::copy_file(QUARNEL_RUNPATH_FIXTURE, fixture);
        addLauncherSettings(fixture);
        std::vector<GameFile> files{{"data.pak", "d"}};
        if (carried) {
            files.push_back({"libs/qt9/libQt9Core.so.9", "core"});
        }
        writeGameFolder(tmp / "game", files);
        auto run = publishGame(tmp / "game", tmp / "server", {"--self", fixture.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto entries = readManifestFile(tmp / "server/files.xml");
        ASSERT_EQ(entries[0].element, "self");
        if (carried) {
            EXPECT_EQ(entries[0].attributeOrder,
                      (std::vector<std::string>{"path", "size", "hash", "length", "libs"}));
            EXPECT_EQ(entries[0].attrs["libs"], "libs/qt9");
        } else {
            // Without the folder the attribute is missing altogether, not present and empty.
            EXPECT_EQ(entries[0].attrs.count("libs"), 0u);
        }
    }
}

TEST(ElfRunPath, ReadsTheRunPathAndKeepsOnlyAFolderBesideTheExecutable) {
    EXPECT_EQ(elfRunPath(QUARNEL_RUNPATH_FIXTURE), std::optional<std::string>("$ORIGIN/libs/qt9"));
    TempDir tmp;
    const std::string elf = readFileBytes(QUARNEL_RUNPATH_FIXTURE);
    // A script, an executable cut off after 64 and after 600 bytes, and an empty file. Each must
    // give no run path instead of an error or a read past the end. A failure prints the length,
    // since the contents are mostly unprintable.
    for (const std::string& damaged :
         {std::string("#!/bin/sh\n"), elf.substr(0, 64), elf.substr(0, 600), std::string()}) {
        writeFileBytes(tmp / "damaged", damaged);
        EXPECT_EQ(elfRunPath(tmp / "damaged"), std::nullopt) << damaged.size();
    }
    EXPECT_EQ(elfRunPath(tmp / "absent"), std::nullopt);

    // A run path is a list separated by colons: in "/usr/lib:$ORIGIN/x" the absolute folder is
    // passed over and x is the answer. Both spellings of the origin count and a slash at the end
    // is dropped. A "..", a "." or an empty part rules the entry out, and so does $ORIGIN with no
    // folder after it.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"$ORIGIN/quarnel-libs/qt6.4.2", "quarnel-libs/qt6.4.2"},
        {"${ORIGIN}/lib/", "lib"},
        {"/usr/lib:$ORIGIN/x", "x"},
        {"$ORIGIN/../lib", std::nullopt},
        {"$ORIGIN/a/../../b", std::nullopt},
        {"$ORIGIN/a//b", std::nullopt},
        {"$ORIGIN/./a", std::nullopt},
        {"$ORIGIN", std::nullopt},
        {"/opt/lib", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [runPath, folder] : cases) {
        EXPECT_EQ(besideOrigin(runPath), folder) << runPath;
    }
}

// Every case gets its own temporary folder, so the missing files.xml at the end can be put down to
// that one refusal and not to an earlier run.
TEST(Publish, RefusesWhatCannotBePublishedAndWritesNothing) {
    struct Case {
        const char* name;
        std::vector<GameFile> files;
        std::string expected;  // part of the message
    };
    // In "bad utf-8" the byte \xe9 announces a longer character, but a full stop follows. The two
    // folder cases differ from the plain file files.xml, which kTrickyGame publishes without
    // trouble: that one is stored as files.xml.bz2, while a folder of this name would stand where
    // the list has to go.
    std::vector<Case> cases = {
        {"backslash", {{"ok.txt", "x"}}, "back\\slash.txt"},
        {"star", {{"a*b.txt", "x"}}, "a*b.txt"},
        {"newline", {{"line\nbreak.txt", "x"}}, "control character"},
        {"tab", {{"tab\there.txt", "x"}}, "control character"},
        {"bad utf-8", {{"caf\xe9.txt", "x"}}, "UTF-8"},
        {"case twins", {{"Data/A.txt", "1"}, {"data/a.TXT", "2"}}, "only in case"},
        {"server name as folder", {{"files.xml/inner.txt", "x"}}, "files.xml"},
        {"compressed list as folder", {{"files.xml.gz/inner.txt", "x"}}, "files.xml.gz"},
        {"drive prefix", {{"C:stuff.txt", "x"}}, "drive"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path game = tmp / "game";
        fs::create_directories(game);
        if (std::string(c.name) == "backslash") {
            // writeGameFolder reads '\' as a separator; make the name by hand.
            writeFileBytes(game / "back\\slash.txt", "x");
        }
        writeGameFolder(game, c.files);
        auto run = publishGame(game, tmp / "server");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(tmp / "server/files.xml"));
    }
}

TEST(Publish, RefusesLinksToFoldersBadFoldersAndBadUsage) {
    TempDir tmp;
    writeGameFolder(tmp / "game", {{"a.txt", "a"}});
    writeGameFolder(tmp / "elsewhere", {{"b.txt", "b"}});
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "game/linked");
    auto linked = publishGame(tmp / "game", tmp / "server");
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_NE(linked.err.find("linked"), std::string::npos) << linked.err;
    // With the folder link still in place, the runs below would be refused for that reason and not
    // for the one each of them is about.
    fs::remove(tmp / "game/linked");

    // A link to a file inside publishes the file's content; one leading out of the game folder
    // (a key file, say) is refused by name, and published only with --follow-links.
    fs::create_symlink("a.txt", tmp / "game/a-link.txt");
    fs::create_symlink(tmp / "elsewhere/b.txt", tmp / "game/b-link.txt");
    // Uses a server folder that does not exist yet, so the check can demand that not even the
    // folder was created.
    auto outsideLink = publishGame(tmp / "game", tmp / "fresh-server");
    EXPECT_EQ(outsideLink.exitCode, 1);
    EXPECT_NE(outsideLink.err.find("b-link.txt: a link to"), std::string::npos) << outsideLink.err;
    EXPECT_EQ(outsideLink.err.find("a-link.txt"), std::string::npos) << outsideLink.err;
    EXPECT_FALSE(fs::exists(tmp / "fresh-server")) << "a refused publish writes nothing";
    auto fileLink = publishGame(tmp / "game", tmp / "server", {"--follow-links"});
    ASSERT_EQ(fileLink.exitCode, 0) << fileLink.err;
    EXPECT_EQ(bzip2Decompress(readFileBytes(tmp / "server/b-link.txt.bz2")), "b");
    EXPECT_EQ(bzip2Decompress(readFileBytes(tmp / "server/a-link.txt.bz2")), "a");

    // The link leading outside is still there and --follow-links is not given, yet the message
    // must be about the nested folders.
    auto inside = publishGame(tmp / "game", tmp / "game/server");
    EXPECT_EQ(inside.exitCode, 1);
    EXPECT_NE(inside.err.find("inside each other"), std::string::npos) << inside.err;
    EXPECT_FALSE(fs::exists(tmp / "game/server")) << "a refused publish writes nothing";

    // A file dated far ahead of the clock would freeze every client's later updates.
    const fs::path future = tmp / "dated";
    writeGameFolder(future, {{"ok.txt", "1"}, {"ahead.txt", "2"}});
    // Three days ahead, or 259200 seconds. The test does not pin down how far ahead a date may be
    // before it is refused.
    setMtime(future / "ahead.txt", std::time(nullptr) + 3 * 86400);
    auto dated = publishGame(future, tmp / "dated-server");
    EXPECT_EQ(dated.exitCode, 1);
    EXPECT_NE(dated.err.find("ahead.txt: modified"), std::string::npos) << dated.err;
    EXPECT_EQ(dated.err.find("ok.txt"), std::string::npos) << dated.err;
    EXPECT_FALSE(fs::exists(tmp / "dated-server")) << "a refused publish writes nothing";

    auto missing = publishGame(tmp / "no-such-game", tmp / "server2");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no-such-game"), std::string::npos) << missing.err;

    // An unknown option, an option without its value and one argument too many. Wrong usage ends
    // with 2, which tells it apart from the 1 of a refused publish. The game folder still holds
    // the link leading outside, so a run that got past its arguments would not succeed by chance.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--critical"},
          std::vector<std::string>{"extra"}}) {
        EXPECT_EQ(publishGame(tmp / "game", tmp / "server", args).exitCode, 2);
    }
}

TEST(Publish, RepublishReusesChangesAndRemoves) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, {{"same.txt", "unchanged"},
                           {"touched.txt", "same content, new time"},
                           {"changed.txt", "version 1"},
                           {"old/gone/deleted.txt", "bye"},
                           {"maps", "a file that becomes a folder's neighbour"}});
    // All files start at the same known time, so the times set later are certain to lie before or
    // after it.
    for (const char* f :
         {"same.txt", "touched.txt", "changed.txt", "old/gone/deleted.txt", "maps"}) {
        setMtime(game / f, 1700000000);
    }
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    auto first = byPath(readManifestFile(server / "files.xml"));
    struct stat sameBefore {};
    ASSERT_EQ(::stat((server / "same.txt.bz2").c_str(), &sameBefore), 0);

    // Content changes while the modification time goes back (a restore from a backup); another
    // file is only touched; one is deleted; a new one appears where an old .bz2 stands.
    writeFileBytes(game / "changed.txt", "version 2");
    setMtime(game / "changed.txt", 1000000000);
    setMtime(game / "touched.txt", 1750000000);
    fs::remove_all(game / "old");
    // The first run left maps.bz2 as a file on the server. The new game has a folder of that name,
    // so the old file must be gone before maps.bz2/level1.map.bz2 can be written.
    fs::remove(game / "maps");
    writeGameFolder(game, {{"maps.bz2/level1.map", "L1"}, {"new.txt", "new"}});

    auto run = publishGame(game, server);
    // Compressed are changed.txt, maps.bz2/level1.map and new.txt; removed are the .bz2 files of
    // old/gone/deleted.txt and maps.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The touched file is digested and keeps its .bz2: same.txt and touched.txt are reused.
    EXPECT_NE(run.out.find("3 compressed, 2 reused, 2 removed"), std::string::npos) << run.out;
    auto second = byPath(readManifestFile(server / "files.xml"));

    struct stat sameAfter {};
    ASSERT_EQ(::stat((server / "same.txt.bz2").c_str(), &sameAfter), 0);
    EXPECT_EQ(sameAfter.st_ino, sameBefore.st_ino);  // not rewritten
    EXPECT_EQ(second["same.txt"].attrs, first["same.txt"].attrs);
    // The modification time moved from 1700000000 to 1750000000, but the content is the same, so
    // the published timestamp keeps its first value.
    EXPECT_EQ(second["touched.txt"].attrs["timestamp"], first["touched.txt"].attrs["timestamp"]);

    // The file's own time would give about 37143.07, far below the 45244.93 that all entries of
    // the first list carry. The new content must still be published as newer than everything
    // before it, so the timestamp cannot simply be the file's time.
    double previousNewest = 0;
    for (auto& [p, e] : first) {
        previousNewest = std::max(previousNewest, timestampOf(e));
    }
    EXPECT_GT(timestampOf(second["changed.txt"]), previousNewest);
    EXPECT_EQ(second["changed.txt"].attrs["hash"], md5Hex("version 2"));
    EXPECT_EQ(bzip2Decompress(readFileBytes(server / "changed.txt.bz2")), "version 2");

    EXPECT_FALSE(fs::exists(server / "old"));  // the .bz2 and the folders it emptied
    EXPECT_EQ(bzip2Decompress(readFileBytes(server / "maps.bz2/level1.map.bz2")), "L1");
    EXPECT_EQ(second.size(), 5u);
    EXPECT_FALSE(second.count("old/gone/deleted.txt"));

    // Nothing changed: everything is reused, and files the operator put there are left alone.
    // The compressed list stays the same file, so a web server's ETag of it does not change.
    writeFileBytes(server / "robots.txt", "keep me");
    struct stat listBefore {};
    ASSERT_EQ(::stat((server / "files.xml.gz").c_str(), &listBefore), 0);
    auto again = publishGame(game, server);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("0 compressed, 5 reused, 0 removed"), std::string::npos) << again.out;
    EXPECT_TRUE(fs::exists(server / "robots.txt"));
    struct stat listAfter {};
    ASSERT_EQ(::stat((server / "files.xml.gz").c_str(), &listAfter), 0);
    EXPECT_EQ(listAfter.st_ino, listBefore.st_ino);
}

TEST(Publish, ServerFolderFilesAreReadableByAWebServer) {
    TempDir tmp;
    writeGameFolder(tmp / "game", {{"a/b.txt", "x"}});
    ASSERT_EQ(publishGame(tmp / "game", tmp / "server").exitCode, 0);
    // Covers the files at the top and a .bz2 in a subfolder. S_IROTH is the read permission for
    // users who are neither the owner nor in the group, as a web server's account often is.
    for (const char* f : {"files.xml", "files.xml.gz", "download.php", "a/b.txt.bz2"}) {
        struct stat st {};
        ASSERT_EQ(::stat((tmp / "server" / f).c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IROTH) << f << " is not readable by others";
    }
}

TEST(GlobMatch, PatternsOfTheOperator) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        {"*.cfg", "user.cfg", true},
        {"*.cfg", "config/user.cfg", true},  // a name anywhere
        {"*.cfg", "config/user.cfg.bak", false},
        {"config", "config/user.cfg", true},  // a folder marks its files
        {"config", "myconfig/user.cfg", false},
        {"config/*.cfg", "config/user.cfg", true},
        {"config/*.cfg", "other/config/user.cfg", false},  // with '/': from the game folder
        {"config\\*.cfg", "config/user.cfg", true},        // either separator
        {"/readme.txt", "docs/readme.txt", false},         // anchored
        {"/readme.txt", "readme.txt", true},
        {"**/*.exe", "game.exe", true},
        {"**/*.exe", "bin/x64/game.exe", true},
        {"bin/**", "bin/x64/game.exe", true},
        {"bin/*", "bin/x64/game.exe", true},  // matches the folder bin/x64
        {"?.txt", "a.txt", true},
        {"?.txt", "\xc3\xbc.txt", true},  // one character, not one byte
        {"?.txt", "ab.txt", false},
        {"Maps & Levels/*", "Maps & Levels/m\xc3\xbc.map", true},
        {"*.CFG", "user.cfg", false},  // case counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(globMatch(c.pattern, c.path), c.match) << c.pattern << " vs " << c.path;
    }
}

// Compares whole documents, so indentation, attribute order, letter case of the digits and the
// final newline are all fixed. Hashes are written in lower case and timestamps in upper case.
TEST(ManifestWriter, ExactText) {
    ManifestEntry e;
    e.path = "Maps & Levels/a.map";
    e.size = 1234;
    e.hash = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
              0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    e.timestamp = doubleBits(1.0);
    ManifestEntry c = e;
    c.critical = true;
    c.once = true;
    c.path = "c";
    // The hash is left at its default and comes out as 32 zeros. No timestamp is written for this
    // element.
    ManifestEntry self;
    self.path = "launcher";
    self.size = 9;
    // Without lengths: the form lists had before them.
    EXPECT_EQ(writeManifest({e, c}, self),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
              "  <self path=\"launcher\" size=\"9\" hash=\"00000000000000000000000000000000\"/>\n"
              "  <normal path=\"Maps &amp; Levels/a.map\" size=\"1234\" "
              "hash=\"00112233445566778899aabbccddeeff\" timestamp=\"3FF0000000000000\"/>\n"
              "  <critical path=\"c\" size=\"1234\" hash=\"00112233445566778899aabbccddeeff\" "
              "timestamp=\"3FF0000000000000\" once=\"once\"/>\n"
              "</files>\n");
    // With lengths: last on every element.
    e.length = 4096;
    // A length of 0 is a real value, that of an empty file, and must be written. Leaving the
    // attribute out is reserved for a length that was never set, as in the text above.
    c.length = 0;
    self.length = 20;
    EXPECT_EQ(writeManifest({e, c}, self),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
              "  <self path=\"launcher\" size=\"9\" hash=\"00000000000000000000000000000000\" "
              "length=\"20\"/>\n"
              "  <normal path=\"Maps &amp; Levels/a.map\" size=\"1234\" "
              "hash=\"00112233445566778899aabbccddeeff\" timestamp=\"3FF0000000000000\" "
              "length=\"4096\"/>\n"
              "  <critical path=\"c\" size=\"1234\" hash=\"00112233445566778899aabbccddeeff\" "
              "timestamp=\"3FF0000000000000\" once=\"once\" length=\"0\"/>\n"
              "</files>\n");
}

namespace {

// Together the fields show both ways of writing a file again: replacing it by another file changes
// the inode, and writing into it changes the time. Identical content does not hide either.
struct FileState {
    ino_t inode = 0;
    int64_t mtimeNs = 0;
    off_t size = 0;
    bool operator==(const FileState&) const = default;
};

// Every file under `root` (relative path -> inode, modification time, size).
std::map<std::string, FileState> filesUnder(const fs::path& root) {
    std::map<std::string, FileState> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        // Folders are not recorded, so a change to a folder's own time does not count as a
        // difference.
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0) {
            // Seconds and nanoseconds are joined into one 64-bit number: 1700000000 s becomes
            // 1.7e18, well under the limit of about 9.2e18.
            files[entry.path().lexically_relative(root).generic_string()] = {
                info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                info.st_size};
        }
    }
    return files;
}

}  // namespace

// Republishing with nothing changed writes nothing: files.xml, its compressed copy, its signature,
// the index and the history keep their inode and time, so a web server's validators of them stay
// and clients keep getting "not modified". A list, copy or .bz2 that no longer matches is still
// written again.
TEST(Publish, AnUnchangedRepublishTouchesNoServerFile) {
    TempDir tmp;
    const fs::path key = tmp / "game.key";
    // The key is made once, before the loop, without a passphrase so that signing needs no input.
    ASSERT_EQ(runProgram({programPath("quarnel-publish").string(), "--keygen", key.string(),
                          "--no-passphrase"})
                  .exitCode,
              0);
    const std::vector<std::vector<std::string>> cases = {{}, {"--sign", key.string()}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "unsigned" : "signed");
        const fs::path game = tmp / "game", server = tmp / (args.empty() ? "plain" : "signed");
        // The history lies beside the server folder, as plain.history or signed.history, so
        // filesUnder(server) does not see it and it needs a snapshot of its own.
        const fs::path history = server.string() + ".history";
        writeGameFolder(game, {{"a.txt", "alpha"}, {"maps/b.map", noise(50000, 4)}});
        ASSERT_EQ(publishGame(game, server, args).exitCode, 0);
        const auto serverBefore = filesUnder(server);
        const auto historyBefore = filesUnder(history);
        // Makes sure the signature is in the snapshot of the signed case. Otherwise the comparison
        // below could pass without having looked at one.
        ASSERT_EQ(serverBefore.count("files.xml.sig"), args.empty() ? 0u : 1u);

        const RunResult again = publishGame(game, server, args);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(again.out.find("0 compressed, 2 reused"), std::string::npos) << again.out;
        // Comparing the whole maps also catches a file that was added or removed, such as a
        // temporary one left behind.
        EXPECT_EQ(filesUnder(server), serverBefore);
        EXPECT_EQ(filesUnder(history), historyBefore);

        // A compressed list of another list (left by a run killed before its files.xml) and a
        // lost .bz2: both are written again; the list itself is unchanged and stays.
        writeFileBytes(server / "files.xml.gz", gzipOf("<files/>"));
        fs::remove(server / "maps/b.map.bz2");
        const RunResult repair = publishGame(game, server, args);
        ASSERT_EQ(repair.exitCode, 0) << repair.err;
        EXPECT_NE(repair.out.find("1 compressed, 1 reused"), std::string::npos) << repair.out;
        EXPECT_EQ(gunzip(readFileBytes(server / "files.xml.gz"), 1 << 20),
                  readFileBytes(server / "files.xml"));
        // If files.xml were missing, the index operator would give a zeroed state, which is
        // reported as a difference instead of throwing.
        EXPECT_EQ(filesUnder(server)["files.xml"], serverBefore.at("files.xml"));
        EXPECT_EQ(bzip2Decompress(readFileBytes(server / "maps/b.map.bz2")), noise(50000, 4));
    }
}

namespace {

// Everything the far end of a pseudo-terminal has received so far.
std::string drainTerminal(int master) {
    std::string text;
    char buf[4096];
    // Returns once nothing has arrived for 100 ms. What is read is used up, so the next call gives
    // just the later output. The temporary array lives until poll has returned, which keeps its
    // pointer valid.
    while (::poll(std::array<pollfd, 1>{pollfd{master, POLLIN, 0}}.data(), 1, 100) > 0) {
        const ssize_t got = ::read(master, buf, sizeof buf);
        // Reading the master can fail once the other end is closed. That counts as the end of the
        // text, and what was collected is still returned.
        if (got <= 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(got));
    }
    return text;
}

}  // namespace

// On a terminal the progress line counts the bytes of every file together and, once half a
// second has passed, the rate; a second round (the patches after the compression) measures its
// rate from its own start.
TEST(TerminalReporter, ProgressLineCountsAllBytesAndShowsTheRate) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    // A system without pseudo-terminals skips the test instead of failing it.
    const UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
    }
    // Declared after master, so it is closed first. The reporter writes to a real terminal device
    // here, which is what makes it draw the progress line.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(
        std::fopen(::ptsname(master.get()), "w"), &std::fclose);
    ASSERT_TRUE(out) << std::strerror(errno);
    TerminalReporter reporter(out.get());

    reporter.progress(0, 3, 0, 3000000);
    // The first call starts the clock, and 600 ms takes it past the half second after which the
    // rate appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    reporter.progress(2, 3, 1500000, 3000000);
    const std::string first = drainTerminal(master.get());
    // 1500000 of 3000000 bytes is 50%, so 15 of the 30 places are filled. Two of three files would
    // be 67%, which proves that bytes drive the bar. The rate is near 2.5 MB/s, but its digits are
    // left open because the sleep may last longer.
    EXPECT_TRUE(
        std::regex_search(first, std::regex("compressing \\[#{15}\\.{15}\\]  50%  2/3 "
                                            "files  1\\.5 MB / 3\\.0 MB  [0-9.]+ [kMG]?B/s")))
        << first;
    // Ends the round. What it prints is read together with the second round's line, so it must not
    // contain a rate either.
    reporter.progressDone();

    // There is no sleep this time. A clock still running from the first round would be past half a
    // second and show a rate at once.
    reporter.progress(0, 1, 0, 1000);
    const std::string second = drainTerminal(master.get());
    EXPECT_NE(second.find("0/1 files  0 B / 1.0 kB"), std::string::npos) << second;
    EXPECT_EQ(second.find("/s"), std::string::npos)
        << "a new round starts its own clock: " << second;
    reporter.progressDone();
}
