// quarnel-publish --packs, run as a program on real folders: the pack files, their places in
// files.xml, what a republish keeps and removes, and --verify of a folder with packs.
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <regex>
#include <set>

#include "support/GameFolder.h"
#include "support/Programs.h"
#include "support/TestData.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

struct Placed {
    std::string element;
    std::string pack;
    long long offset = -1;
    long long size = 0;
    std::string lastAttribute;
};

// files.xml's entries by path; `order` gets the paths as listed.
std::map<std::string, Placed> placesOf(const fs::path& list) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(list.c_str()));
    std::map<std::string, Placed> places;
    for (pugi::xml_node node : doc.document_element().children()) {
        Placed p;
        p.element = node.name();
        p.pack = node.attribute("pack").value();
        if (node.attribute("offset")) {
            p.offset = node.attribute("offset").as_llong();
        }
        p.size = node.attribute("size").as_llong();
        p.lastAttribute = node.last_attribute().name();
        places[node.attribute("path").value()] = p;
    }
    return places;
}

std::set<std::string> packFiles(const fs::path& server) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(server / "packs", ec)) {
        names.insert("packs/" + item.path().filename().string());
    }
    return names;
}

}  // namespace

TEST(PublishPacks, SmallStreamsGoIntoPacksInFetchOrderBesideTheirOwnFiles) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    std::vector<GameFile> files = {
        {"a.txt", "first"},
        {"b/critical.cfg", "critical"},
        {"c/slow.bin", noise(1500 * 1024, 1)},  // over 1 MiB as a stream
        {"d/large.bin", noise(10 << 20, 2)},    // over the single-fetch threshold
        {"e.txt", ""},
    };
    for (int i = 0; i < 40; ++i) {
        files.push_back({"many/f" + std::to_string(i) + ".bin", noise(700 * 1024, 10 + i)});
    }
    writeGameFolder(game, files);
    const RunResult run = publishGame(game, server, {"--packs", "--critical", "b/*"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("packs: 2 written, 0 kept, 0 removed"), std::string::npos) << run.out;

    const auto places = placesOf(server / "files.xml");
    EXPECT_TRUE(places.at("d/large.bin").pack.empty());  // fetched by a GET of its own
    std::map<std::string, std::vector<std::pair<long long, std::string>>> byPack;
    for (const auto& [path, p] : places) {
        ASSERT_TRUE(fs::exists(server / (path + ".bz2"))) << path;  // the plain file stays
        if (path == "d/large.bin") {
            continue;
        }
        ASSERT_FALSE(p.pack.empty()) << path;
        EXPECT_EQ(p.lastAttribute, "offset") << path;
        const std::string pack = readFileBytes(server / p.pack);
        ASSERT_LE(p.offset + p.size, static_cast<long long>(pack.size())) << path;
        EXPECT_EQ(pack.substr(static_cast<size_t>(p.offset), static_cast<size_t>(p.size)),
                  readFileBytes(server / (path + ".bz2")))
            << path;
        byPack[p.pack].emplace_back(p.offset, path);
    }
    ASSERT_EQ(byPack.size(), 2u);
    for (auto& [pack, entries] : byPack) {
        // Named by content, streams back to back with nothing between or after them.
        EXPECT_TRUE(std::regex_match(pack, std::regex("packs/[0-9a-f]{32}\\.pack"))) << pack;
        std::sort(entries.begin(), entries.end());
        long long end = 0;
        for (const auto& [offset, path] : entries) {
            EXPECT_EQ(offset, end) << path;
            end += places.at(path).size;
        }
        EXPECT_EQ(end, static_cast<long long>(fs::file_size(server / pack)));
        EXPECT_LE(end, 27LL << 20);
    }
    // The order the launcher fetches in: the streams over 1 MiB first, critical ones first
    // among the rest, then list order.
    const Placed& slow = places.at("c/slow.bin");
    const Placed& critical = places.at("b/critical.cfg");
    const auto& opening = byPack[slow.pack];
    ASSERT_GE(opening.size(), 5u);
    const std::vector<std::string> expected = {"c/slow.bin", "b/critical.cfg", "a.txt", "e.txt",
                                               "many/f0.bin"};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(opening[i].second, expected[i]) << i;
    }
    const RunResult sound = verifyServerFolder(server);
    EXPECT_EQ(sound.exitCode, 0) << sound.out << sound.err;
    // A pack that lost a byte, or an entry placed where its stream is not, is named.
    std::string pack = readFileBytes(server / critical.pack);
    pack[static_cast<size_t>(places.at("a.txt").offset) + 5] ^= 0x20;
    writeFileBytes(server / critical.pack, pack);
    const RunResult broken = verifyServerFolder(server);
    EXPECT_NE(broken.exitCode, 0);
    EXPECT_NE(broken.out.find("a.txt: its pack " + critical.pack + " does not hold its .bz2"),
              std::string::npos)
        << broken.out;
}

TEST(PublishPacks, ARepublishKeepsUnchangedPlacesAndRemovesPacksAtThePublishAfterNext) {
    TempDir tmp;
    const fs::path game = tmp / "game", server = tmp / "server";
    writeGameFolder(game, {{"keep.txt", "kept"}, {"change.txt", "version 1"}});
    ASSERT_EQ(publishGame(game, server, {"--packs"}).exitCode, 0);
    const auto first = placesOf(server / "files.xml");
    const std::string firstPack = first.at("keep.txt").pack;
    ASSERT_EQ(packFiles(server), std::set<std::string>{firstPack});

    // A changed file and a new one go into a new pack; the unchanged one keeps its place.
    writeFileBytes(game / "change.txt", "version 2");
    writeFileBytes(game / "new.txt", "new");
    const RunResult second = publishGame(game, server, {"--packs"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("packs: 1 written, 1 kept, 0 removed"), std::string::npos)
        << second.out;
    const auto after = placesOf(server / "files.xml");
    EXPECT_EQ(after.at("keep.txt").pack, firstPack);
    EXPECT_EQ(after.at("keep.txt").offset, first.at("keep.txt").offset);
    EXPECT_NE(after.at("change.txt").pack, firstPack);
    EXPECT_EQ(after.at("change.txt").pack, after.at("new.txt").pack);
    EXPECT_EQ(verifyServerFolder(server).exitCode, 0);

    // The first pack loses its last entry: kept for the clients of the list it replaces, then
    // removed by the publish after that.
    fs::remove(game / "keep.txt");
    ASSERT_EQ(publishGame(game, server, {"--packs"}).exitCode, 0);
    EXPECT_TRUE(packFiles(server).count(firstPack));
    writeFileBytes(game / "another.txt", "another");
    const RunResult fourth = publishGame(game, server, {"--packs"});
    ASSERT_EQ(fourth.exitCode, 0) << fourth.err;
    EXPECT_NE(fourth.out.find("1 removed ("), std::string::npos) << fourth.out;
    EXPECT_FALSE(packFiles(server).count(firstPack));
    EXPECT_EQ(verifyServerFolder(server).exitCode, 0);

    // Without --packs the list names none, and the packs go at the publish after next.
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    EXPECT_TRUE(placesOf(server / "files.xml").at("new.txt").pack.empty());
    EXPECT_FALSE(packFiles(server).empty());
    writeFileBytes(game / "more.txt", "more");
    ASSERT_EQ(publishGame(game, server).exitCode, 0);
    EXPECT_FALSE(fs::exists(server / "packs"));
}
