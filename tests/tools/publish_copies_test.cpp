// The content-named copies quarnel-publish writes beside the files launchers fetch whole:
// objects/<md5>.bz2, a hard link to <path>.bz2, announced on the list's root; renewed and
// removed as the game changes; none for a game without such files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <pugixml.hpp>

#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

std::string rootObjects(const fs::path& serverDir) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file((serverDir / "files.xml").c_str()));
    return doc.document_element().attribute("objects").value();
}

ino_t inode(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_ino;
}

std::vector<std::string> objectNames(const fs::path& serverDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(serverDir / "objects", ec)) {
        names.push_back(file.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ContentCopies, LinkedBesideTheFilesFetchedWholeRenewedAndRemovedWithThem) {
    TempDir game("quarnel-game");
    TempDir server("quarnel-server");
    // Noise does not compress: its .bz2 stays over the 9 MiB of a file fetched whole.
    const std::string big = xorshiftNoise(10 << 20, 3);
    writeGameFolder(game.path(), {{"Data/big.pak", big}, {"small.txt", "small\n"}});
    ASSERT_EQ(publishGame(game.path(), server.path()).exitCode, 0);

    EXPECT_EQ(rootObjects(server.path()), "objects/");
    const std::string first = md5Hex(big) + ".bz2";
    EXPECT_EQ(objectNames(server.path()), std::vector<std::string>{first});
    EXPECT_EQ(inode(server / "objects" / first), inode(server / "Data/big.pak.bz2"));

    // A republish of the same game changes nothing; a changed file gets a new copy, and the old
    // one goes once the new list is in place.
    ASSERT_EQ(publishGame(game.path(), server.path()).exitCode, 0);
    EXPECT_EQ(objectNames(server.path()), std::vector<std::string>{first});
    const std::string changed = xorshiftNoise(10 << 20, 4);
    writeGameFolder(game.path(), {{"Data/big.pak", changed}});
    ASSERT_EQ(publishGame(game.path(), server.path()).exitCode, 0);
    const std::string second = md5Hex(changed) + ".bz2";
    EXPECT_EQ(objectNames(server.path()), std::vector<std::string>{second});
    EXPECT_EQ(readFileBytes(server / "objects" / second),
              readFileBytes(server / "Data/big.pak.bz2"));

    // Without a file fetched whole, the list announces none and the folder goes.
    fs::remove(game / "Data/big.pak");
    ASSERT_EQ(publishGame(game.path(), server.path()).exitCode, 0);
    EXPECT_EQ(rootObjects(server.path()), "");
    EXPECT_FALSE(fs::exists(server / "objects"));
}

TEST(ContentCopies, VerifyFindsACopyMissingOrNotTheFilesBytes) {
    TempDir game("quarnel-game");
    TempDir server("quarnel-server");
    const std::string big = xorshiftNoise(10 << 20, 5);
    writeGameFolder(game.path(), {{"Data/big.pak", big}, {"small.txt", "small\n"}});
    ASSERT_EQ(publishGame(game.path(), server.path()).exitCode, 0);
    const fs::path copy = server / "objects" / (md5Hex(big) + ".bz2");
    EXPECT_EQ(verifyServerFolder(server.path()).exitCode, 0);

    // A copy, not a link, of the same bytes is sound; one byte changed in it is not (the .bz2
    // itself is untouched: the link is broken first).
    std::string bytes = readFileBytes(copy);
    fs::remove(copy);
    writeFileBytes(copy, bytes);
    EXPECT_EQ(verifyServerFolder(server.path()).exitCode, 0);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    writeFileBytes(copy, bytes);
    RunResult run = verifyServerFolder(server.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE((run.out + run.err)
                  .find("content-named copy objects/" + md5Hex(big) + ".bz2 is not its .bz2 file"),
              std::string::npos)
        << run.out << run.err;

    fs::remove(copy);
    run = verifyServerFolder(server.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE((run.out + run.err).find("is missing"), std::string::npos) << run.out << run.err;
}
