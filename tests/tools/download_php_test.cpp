// server/download.php served by PHP's built-in server, asked as the launcher asks it.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <memory>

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
    // Copies the script out of the source tree, so the tests run the real download.php. The files
    // go into the folder one at a time from the map, which stays in memory as the reference for
    // expected answers.
    ServerFolder() {
        fs::copy_file(sourceDir() / "server/download.php", dir / "download.php");
        for (const auto& [name, content] : files) {
            writeGameFolder(dir.path(), {{name, content}});
        }
    }
    // Gives the bytes as they were written, without reading the disk again. A name that is not in
    // the map makes at() throw, so a typo in a test fails loudly instead of comparing with an
    // empty string.
    std::string operator[](const std::string& name) { return files.at(name); }
};

// Lets a unique_ptr release what libbz2 allocated inside the stream, also when an exception leaves
// the function. The bz_stream itself lives on the stack and is not deleted.
struct BzCompressEnd {
    void operator()(bz_stream* s) const { BZ2_bzCompressEnd(s); }
};

// The bzip2 stream of `unit` repeated until `total` bytes, compressed as it is generated.
std::string bzip2OfRepeated(const std::string& unit, uint64_t total) {
    // The zeroed struct leaves the allocator pointers null, which makes libbz2 use malloc and
    // free.
    bz_stream bz{};
    if (BZ2_bzCompressInit(&bz, 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("BZ2_bzCompressInit failed");
    }
    // Taken only after the init succeeded, because there is nothing to end before that.
    std::unique_ptr<bz_stream, BzCompressEnd> guard(&bz);
    // The piece is a whole number of units, so pieces sent one after another join without a seam.
    // For "a.bz2*" it is 174763 units, 1048578 bytes. The last piece is cut where `total` ends,
    // and `unit` must not be empty or this loop never ends.
    std::string piece;
    while (piece.size() < (1u << 20)) {
        piece += unit;
    }
    std::string out;
    char buf[1 << 16];
    // The loop has no condition because the round that finishes the stream returns. A `total` of 0
    // goes straight to that round with no input and gives the stream of an empty content.
    for (uint64_t left = total;;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        left -= n;
        bz.next_in = piece.data();
        bz.avail_in = static_cast<unsigned>(n);
        const int action = left == 0 ? BZ_FINISH : BZ_RUN;
        int rc = BZ_RUN_OK;
        // One call may fill the buffer before it is done. A running round repeats until its input
        // is used up, and the finishing round until libbz2 reports the end of the stream, since it
        // can still have output when no input is left.
        do {
            bz.next_out = buf;
            bz.avail_out = sizeof buf;
            rc = BZ2_bzCompress(&bz, action);
            out.append(buf, sizeof buf - bz.avail_out);
        } while (action == BZ_FINISH ? rc != BZ_STREAM_END : bz.avail_in > 0);
        if (action == BZ_FINISH) {
            return out;
        }
    }
}

// The form body "files=<percent-escaped bytes>".
std::string filesField(const std::string& bytes) {
    std::string body = "files=";
    // The unsigned type matters: a negative char would be widened and print as FFFFFFBC instead of
    // BC. Each byte is escaped, 'B' as %42, so a '+', '&' or '=' in the compressed data cannot
    // change the form, at the price of a body three times as long.
    for (unsigned char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        body += hex;
    }
    return body;
}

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
    // The answer is the files' bytes in the order asked, and the first name that cannot be served
    // ends it with "Missing " and that name exactly as it was sent, backslashes included. In "a
    // folder" the second name is therefore not reached. The NUL case gives its length of 10, as
    // the literal would otherwise end after "a.bz2".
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
        // The status is 200 even when a name is missing, so a client has to look for the "Missing"
        // text at the end of the body.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "application/octet-stream");
        EXPECT_EQ(r.body, c.expected);  // nothing else: no notices, no padding
    }
    // Streams laid back to back decompress to the contents joined together, which is why the
    // script needs no separators between files.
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

    // The body is compared whole. With display_errors on, a PHP notice about the absent field
    // would be printed into the page and break the equality.
    HttpResult noField = httpPost(url, "other=1");
    EXPECT_EQ(noField.status, 400);
    EXPECT_EQ(noField.body, "The form field \"files\" is missing.\n");

    // Here the field exists, with its '+' signs read as spaces, but holds no bzip2 data. Both
    // refusals use status 400 and differ in their text.
    HttpResult garbage = httpPost(url, "files=this+is+not+bzip2");
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(garbage.body, "The form field \"files\" is not bzip2 data.\n");

    // A normal batch must also come through unchanged under these settings, with nothing added by
    // notices or by the output buffer.
    HttpResult fine = httpPostBatch(url, {"a.bz2", "missing.bz2"});
    EXPECT_EQ(fine.body, server["a.bz2"] + "Missing missing.bz2");
}

// The file is 24 MiB and PHP may use 8 MiB, so a script that loaded the file whole would hit its
// limit. The small second file shows that the batch goes on after the big one.
TEST(DownloadPhp, StreamsFilesLargerThanPhpMayHoldInMemory) {
    TempDir dir;
    fs::copy_file(sourceDir() / "server/download.php", dir / "download.php");
    std::string big(24 << 20, '\0');
    // The bytes vary with their position, so a chunk that is lost, repeated or out of place
    // changes the body. A file of zeros would hide a swap.
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    writeFileBytes(dir / "big.bz2", big);
    writeFileBytes(dir / "small.bz2", "tail");
    PhpServer php(dir.path(), {"memory_limit=8M"});
    HttpResult r = httpPostBatch(php.baseUrl() + "download.php", {"big.bz2", "small.bz2"});
    ASSERT_TRUE(r.ok()) << r.curlCode << "\n" << php.log();
    // The 4 is the length of "tail". The sizes are compared first, and the contents through a
    // plain bool, so that a failure does not print both 24 MiB strings.
    ASSERT_EQ(r.body.size(), big.size() + 4);
    EXPECT_TRUE(r.body == big + "tail");
}

TEST(DownloadPhp, ServesAPublishedGame) {
    TempDir tmp;
    std::vector<GameFile> game = {{"readme.txt", "hi"},
                                  {"Maps & Levels/m\xc3\xbc.map", std::string(5000, 'm')},
                                  {"sub dir/x y.dat", "xy"}};
    writeGameFolder(tmp / "game", game);
    // The server is started on what the publisher wrote, so this test ties the publisher's file
    // names and streams to what the script and the built-in server hand out.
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

TEST(DownloadPhp, BoundsTheWorkOfHostileBodiesAndKeepsAnswering) {
    ServerFolder server;
    // The largest batch a launcher sends: over 18 MiB only with its last file, of 9 MiB.
    for (const char* name : {"big1.bz2", "big2.bz2", "big3.bz2"}) {
        writeFileBytes(server.dir / name, "");
        // Growing an empty file fills it with zeros, which is what the largest batch is compared
        // with. Three such files make 27 MiB and are served, a fourth makes 36 MiB and is refused.
        fs::resize_file(server.dir / name, 9 << 20);
    }
    // Tight limits: the script must stay within them whatever it is sent.
    PhpServer php(server.dir.path(),
                  {"memory_limit=16M", "max_execution_time=20", "post_max_size=8M"});
    const std::string url = php.baseUrl() + "download.php";
    const std::string a = server["a.bz2"];
    // The list format is names joined by '*', compressed as a whole. This sound list is the base
    // of the truncated and the damaged case, so only the harm done to the stream differs.
    const std::string list = bzip2Compress("a.bz2*deep/er/c d.bz2");
    struct Case {
        const char* name;
        std::string body;
        long status;
        std::string expected;  // the body, or its start for long ones
        // The exact length of the answer, checked apart from its start, so the 27 MiB body needs
        // no 27 MiB copy to compare with.
        size_t size;
    };
    const std::string tooMuch = "The list asks for more than any batch of the launcher.\n";
    const std::string tooLong = "A name in the list is longer than any served path.\n";
    const std::string notBzip2 = "The form field \"files\" is not bzip2 data.\n";
    // A list of nothing but '*' starts with an empty name, so the answer is just "Missing ", 8
    // bytes. The repeated name makes 5000000 entries in 30 million bytes. For the refused lists
    // the size equals that of the message, so no file's bytes may come before it: the list has to
    // be judged before the first file is sent.
    const std::vector<Case> cases = {
        {"1 GiB of *", filesField(bzip2OfRepeated("*", 1ull << 30)), 200, "Missing ", 8},
        {"a name, then 64 MiB of *",
         filesField(bzip2OfRepeated("a.bz2" + std::string(1 << 20, '*'), 64ull << 20)), 200,
         a + "Missing ", a.size() + 8},
        {"one name repeated millions of times",
         filesField(bzip2OfRepeated("a.bz2*", 6ull * 5000000)), 413, tooMuch, tooMuch.size()},
        {"one name of 64 MiB", filesField(bzip2OfRepeated("x", 64ull << 20)), 400, tooLong,
         tooLong.size()},
        {"not bzip2", filesField("not bzip2 at all, not even close"), 400, notBzip2,
         notBzip2.size()},
        {"bzip2 header only", filesField("BZh9"), 400, notBzip2, notBzip2.size()},
        {"truncated bzip2", filesField(list.substr(0, list.size() - 7)), 400, notBzip2,
         notBzip2.size()},
        {"damaged bzip2",
         filesField(list.substr(0, 20) + std::string(1, static_cast<char>(list[20] ^ 0x10)) +
                    list.substr(21)),
         400, notBzip2, notBzip2.size()},
        {"the largest batch a launcher sends", batchBody({"big1.bz2", "big2.bz2", "big3.bz2"}), 200,
         std::string(64, '\0'), 27u << 20},
        {"past the largest batch", batchBody({"big1.bz2", "big2.bz2", "big3.bz2", "big1.bz2"}), 413,
         tooMuch, tooMuch.size()},
        {"an ordinary batch", batchBody({"a.bz2", "deep/er/c d.bz2"}), 200,
         a + server["deep/er/c d.bz2"], a.size() + server["deep/er/c d.bz2"].size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Staying below 1 MiB also keeps each body under the post_max_size of 8M, so it is the
        // script that answers and not PHP's own limit.
        ASSERT_LT(c.body.size(), 1u << 20) << "the bodies are small: their lists are not";
        HttpResult r = httpPost(url, c.body);
        ASSERT_TRUE(r.ok()) << r.curlCode << "\n" << php.log();
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 200) << "\n" << php.log();
        EXPECT_EQ(r.body.size(), c.size);
        EXPECT_EQ(r.body.substr(0, c.expected.size()), c.expected);
        // The server is still there and answers as before.
        EXPECT_EQ(httpPostBatch(url, {"a.bz2", "gone.bz2"}).body, a + "Missing gone.bz2");
    }
    // PHP logs a fatal error when a script exceeds its memory or time. This catches one that
    // struck after the status and the expected bytes had already gone out.
    EXPECT_EQ(php.log().find("Fatal"), std::string::npos) << php.log();
}

TEST(DownloadPhp, AnswersTheZstBesideAListedFileWhenAskedForZstd) {
    ServerFolder server;
    // Plain text stands in for zstd data, as the script passes the file on without decoding it.
    // The map file gets no .zst, so its .bz2 is expected even when zstd is asked for: the choice
    // is made name by name.
    writeFileBytes(server.dir / "a.zst", "(zstd of the first file)");
    writeFileBytes(server.dir / "deep/er/c d.zst", "(zstd of c)");
    PhpServer php(server.dir.path());
    const std::string url = php.baseUrl() + "download.php";
    const std::string a = server["a.bz2"], m = server["Maps & Levels/m\xc3\xbc map.bz2"];
    const std::string list =
        std::string("a.bz2*Maps & Levels/m\xc3\xbc map.bz2*deep/er/c d.bz2") + "*a.bz2*nope.bz2";
    struct Case {
        const char* name;
        std::string field;
        std::string expected;
    };
    // Only the value 1 switches to zstd; "yes" gives the same answer as no field at all. The
    // missing file is reported under the .bz2 name that was asked for in each case.
    const Case cases[] = {
        {"asked for zstd", "&zstd=1",
         "(zstd of the first file)" + m + "(zstd of c)(zstd of the first file)Missing nope.bz2"},
        {"not asked", "", a + m + server["deep/er/c d.bz2"] + a + "Missing nope.bz2"},
        {"any other value", "&zstd=yes",
         a + m + server["deep/er/c d.bz2"] + a + "Missing nope.bz2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is fully escaped, so the '&' added after it starts a second form field.
        const HttpResult r = httpPost(url, filesField(bzip2Compress(list)) + c.field);
        ASSERT_TRUE(r.ok()) << r.curlCode;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.expected);
    }
}
