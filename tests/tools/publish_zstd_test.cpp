// quarnel-publish --zstd: a .zst beside every .bz2, named on its entry by its size, kept while
// unchanged, removed with its file or with the option, and checked by --verify.
#include <gtest/gtest.h>
#include <zstd.h>

#include <pugixml.hpp>

#include "support/TestSupport.h"

using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// path -> the entry's zstd attribute ("" when absent).
std::map<std::string, std::string> zstdSizes(const fs::path& server) {
    pugi::xml_document doc;
    std::map<std::string, std::string> out;
    doc.load_file((server / "files.xml").c_str());
    for (const pugi::xml_node e : doc.document_element().children()) {
        out[e.attribute("path").value()] = e.attribute("zstd").value();
    }
    return out;
}

std::string decodeZst(const fs::path& file) {
    const std::string frame = readFileBytes(file);
    const unsigned long long length = ZSTD_getFrameContentSize(frame.data(), frame.size());
    std::string out(length, '\0');
    const std::size_t rc = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    return ZSTD_isError(rc) ? std::string("damaged") : out;
}

RunResult verify(const fs::path& server) {
    return runProgram({programPath("quarnel-publish").string(), "--verify", server.string()});
}

}  // namespace

TEST(PublishZstd, WritesKeepsRemovesAndVerifiesTheZstFiles) {
    TempDir tmp("quarnel-zstd-publish");
    const fs::path game = tmp / "game", server = tmp / "server";
    const std::string big = wordText(300 * 1024, 5) + noise(50 * 1024, 6);
    writeGameFolder(game, {{"data/big.pak", big}, {"small.txt", "small"}, {"empty", ""}});
    const std::vector<std::string> zstd = {"--zstd-level", "3", "--zstd-long", "24"};
    RunResult r = publishGame(game, server, zstd);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "zstd: 3 made, 0 kept, 0 removed")) << r.out;
    for (const auto& [path, content] : std::map<std::string, std::string>{
             {"data/big.pak", big}, {"small.txt", "small"}, {"empty", ""}}) {
        const fs::path zst = server / (path + ".zst");
        ASSERT_TRUE(fs::exists(zst)) << path;
        EXPECT_EQ(decodeZst(zst), content) << path;
        EXPECT_EQ(zstdSizes(server)[path], std::to_string(fs::file_size(zst))) << path;
        EXPECT_TRUE(fs::exists(server / (path + ".bz2"))) << "the .bz2 stays for every client";
    }
    EXPECT_EQ(verify(server).exitCode, 0) << verify(server).out;

    // Unchanged: every .zst is kept as it is; a changed file gets a new one; the same files with
    // other settings are made again.
    const auto smallTime = fs::last_write_time(server / "small.txt.zst");
    writeGameFolder(game, {{"data/big.pak", big + "more"}, {"small.txt", "small"}, {"empty", ""}});
    r = publishGame(game, server, zstd);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "zstd: 1 made, 2 kept, 0 removed")) << r.out;
    EXPECT_EQ(fs::last_write_time(server / "small.txt.zst"), smallTime);
    EXPECT_EQ(decodeZst(server / "data/big.pak.zst"), big + "more");
    r = publishGame(game, server, {"--zstd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "zstd: 3 made, 0 kept, 0 removed")) << r.out;

    // --verify finds a damaged, a short and a missing .zst, one line each.
    std::string damaged = readFileBytes(server / "data/big.pak.zst");
    damaged[damaged.size() / 2] ^= 0x55;
    writeFileBytes(server / "data/big.pak.zst", damaged);
    const std::string small = readFileBytes(server / "small.txt.zst");
    writeFileBytes(server / "small.txt.zst", small.substr(0, small.size() - 1));
    fs::remove(server / "empty.zst");
    const RunResult bad = verify(server);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(has(bad.out, "data/big.pak: the .zst file is damaged")) << bad.out;
    EXPECT_TRUE(has(bad.out, "small.txt: its .zst file has")) << bad.out;
    EXPECT_TRUE(has(bad.out, "empty: its .zst file is missing")) << bad.out;

    // Republishing makes a .zst again whose size tells it is not the one made (as with a .bz2,
    // one damaged in place is trusted by its size: the operator removes it). A deleted file
    // takes its .zst along; without --zstd every .zst and the entries' attribute go.
    fs::remove(server / "data/big.pak.zst");
    fs::remove(game / "empty");
    r = publishGame(game, server, {"--zstd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(verify(server).exitCode, 0) << verify(server).out;
    EXPECT_FALSE(fs::exists(server / "empty.zst"));
    r = publishGame(game, server);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "zstd: 0 made, 0 kept, 2 removed")) << r.out;
    EXPECT_FALSE(fs::exists(server / "small.txt.zst"));
    EXPECT_FALSE(fs::exists(server / "data/big.pak.zst"));
    EXPECT_EQ(zstdSizes(server),
              (std::map<std::string, std::string>{{"data/big.pak", ""}, {"small.txt", ""}}));
    EXPECT_EQ(verify(server).exitCode, 0) << verify(server).out;
    // The run without changes is told so by its record, but not once --zstd is given again.
    r = publishGame(game, server, {"--zstd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "zstd: 2 made, 0 kept, 0 removed")) << r.out;
    EXPECT_EQ(verify(server).exitCode, 0) << verify(server).out;
}
