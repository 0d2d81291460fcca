// server/download.php served by PHP's built-in server, asked as the launcher asks it.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// A server folder holding download.php and a few .bz2 files (their bytes need not be bzip2 data
// for the script, but these are).
struct ServerFolder {
    TempDir dir{"quarnel-server"};
    std::map<std::string, std::string> files = {
        {"a.bz2", bzip2Compress("first file")},
        {"Maps & Levels/m\xc3\xbc map.bz2", bzip2Compress("second file")},
        {"deep/er/c d.bz2", bzip2Compress(std::string(100000, 'c'))},
    };
    ServerFolder() {
        fs::copy_file(sourceDir() / "server/download.php", dir / "download.php");
        for (const auto& [name, content] : files) {
            writeGameFolder(dir.path(), {{name, content}});
        }
    }
    std::string operator[](const std::string& name) { return files.at(name); }
};

}  // namespace

TEST(DownloadPhp, StreamsListedFilesBackToBackAndStopsAtAMissingOne) {
    ServerFolder server;
    PhpServer php(server.dir.path());
    const std::string url = php.baseUrl() + "download.php";
    const std::string a = server["a.bz2"], m = server["Maps & Levels/m\xc3\xbc map.bz2"],
                      c = server["deep/er/c d.bz2"];
    struct Case {
        const char* name;
        std::vector<std::string> list;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"three files", {"deep/er/c d.bz2", "a.bz2", "Maps & Levels/m\xc3\xbc map.bz2"}, c + a + m},
        {"backslashes", {"deep\\er\\c d.bz2", "Maps & Levels\\m\xc3\xbc map.bz2"}, c + m},
        {"same file twice", {"a.bz2", "a.bz2"}, a + a},
        {"missing in the middle",
         {"a.bz2", "nope/x.bz2", "deep/er/c d.bz2"},
         a + "Missing nope/x.bz2"},
        {"case differs", {"A.bz2"}, "Missing A.bz2"},
        {"parent folder", {"a.bz2", "../etc/passwd"}, a + "Missing ../etc/passwd"},
        {"parent inside", {"deep/../a.bz2"}, "Missing deep/../a.bz2"},
        {"backslash parent", {"..\\..\\etc\\passwd.bz2"}, "Missing ..\\..\\etc\\passwd.bz2"},
        {"absolute", {"/etc/passwd.bz2"}, "Missing /etc/passwd.bz2"},
        {"drive", {"C:/a.bz2"}, "Missing C:/a.bz2"},
        {"not a .bz2", {"download.php"}, "Missing download.php"},
        {"a folder", {"deep.bz2", "deep"}, "Missing deep.bz2"},
        {"nul byte", {std::string("a.bz2\0.txt", 10)}, "Missing " + std::string("a.bz2\0.txt", 10)},
        {"empty name", {""}, "Missing "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResult r = httpPostBatch(url, c.list);
        ASSERT_TRUE(r.ok()) << r.curlCode;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "application/octet-stream");
        EXPECT_EQ(r.body, c.expected);  // nothing else: no notices, no padding
    }
    EXPECT_EQ(bzip2Decompress(httpPostBatch(url, {"a.bz2", "deep/er/c d.bz2"}).body),
              "first file" + std::string(100000, 'c'));
}

TEST(DownloadPhp, RefusesOtherRequestsWithAShortText) {
    ServerFolder server;
    // Settings a careless host may have: notices shown in pages, output buffered.
    PhpServer php(server.dir.path(),
                  {"display_errors=1", "error_reporting=-1", "output_buffering=4096"});
    const std::string url = php.baseUrl() + "download.php";

    HttpResult get = httpGet(url);
    EXPECT_EQ(get.status, 405);
    EXPECT_NE(get.body.find("POST"), std::string::npos);

    HttpResult noField = httpPost(url, "other=1");
    EXPECT_EQ(noField.status, 400);
    EXPECT_EQ(noField.body, "The form field \"files\" is missing.\n");

    HttpResult garbage = httpPost(url, "files=this+is+not+bzip2");
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(garbage.body, "The form field \"files\" is not bzip2 data.\n");

    HttpResult fine = httpPostBatch(url, {"a.bz2", "missing.bz2"});
    EXPECT_EQ(fine.body, server["a.bz2"] + "Missing missing.bz2");
}

TEST(DownloadPhp, StreamsFilesLargerThanPhpMayHoldInMemory) {
    TempDir dir;
    fs::copy_file(sourceDir() / "server/download.php", dir / "download.php");
    std::string big(24 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    writeFileBytes(dir / "big.bz2", big);
    writeFileBytes(dir / "small.bz2", "tail");
    PhpServer php(dir.path(), {"memory_limit=8M"});
    HttpResult r = httpPostBatch(php.baseUrl() + "download.php", {"big.bz2", "small.bz2"});
    ASSERT_TRUE(r.ok()) << r.curlCode << "\n" << php.log();
    ASSERT_EQ(r.body.size(), big.size() + 4);
    EXPECT_TRUE(r.body == big + "tail");
}

TEST(DownloadPhp, ServesAPublishedGame) {
    TempDir tmp;
    std::vector<GameFile> game = {{"readme.txt", "hi"},
                                  {"Maps & Levels/m\xc3\xbc.map", std::string(5000, 'm')},
                                  {"sub dir/x y.dat", "xy"}};
    writeGameFolder(tmp / "game", game);
    ASSERT_EQ(publishGame(tmp / "game", tmp / "server").exitCode, 0);
    PhpServer php(tmp / "server");
    std::vector<std::string> names;
    std::string expected;
    for (const auto& f : game) {
        names.push_back(f.path + ".bz2");
        expected += f.content;
    }
    EXPECT_EQ(bzip2Decompress(httpPostBatch(php.baseUrl() + "download.php", names).body), expected);
    // A single file by GET, its path escaped as the launcher escapes it.
    EXPECT_EQ(bzip2Decompress(httpGet(php.baseUrl() + "Maps%20%26%20Levels/m%C3%BC.map.bz2").body),
              std::string(5000, 'm'));
}
