// data.dat: location, reading of short files, writing.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>

#include "common/StoredStamp.h"
#include "support/TestSupport.h"

using namespace quarnel;
using quarnel::test::readFileBytes;
using quarnel::test::TempDir;
using quarnel::test::writeFileBytes;

TEST(StoredStamp, LocationFollowsTheFolderPartOfGameExe) {
    EXPECT_EQ(storedStampPath(QStringLiteral("/g"), QStringLiteral("game.exe")),
              QStringLiteral("/g/data.dat"));
    // A trailing slash on the folder is not doubled, and the backslash becomes a slash.
    EXPECT_EQ(storedStampPath(QStringLiteral("/g/"), QStringLiteral("bin\\game.exe")),
              QStringLiteral("/g/bin/data.dat"));
    // Forward slashes do not separate folders here: the file lies next to the launcher.
    EXPECT_EQ(storedStampPath(QStringLiteral("/g"), QStringLiteral("bin/game")),
              QStringLiteral("/g/data.dat"));
    // The folder part keeps its final slash, so a file name can be appended directly.
    EXPECT_EQ(gameExeFolder(QStringLiteral("a\\b\\c.exe")), QStringLiteral("a/b/"));
}

TEST(StoredStamp, ReadsWritesAndToleratesShortFiles) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    EXPECT_EQ(readStoredStamp(folder, QString()), 0.0);  // no file

    writeStoredStamp(folder, QString(), 45000.5);
    EXPECT_EQ(readFileBytes(dir / "data.dat").size(), 8u);
    EXPECT_EQ(readStoredStamp(folder, QString()), 45000.5);

    // Three bytes fill the low end of a zeroed double: 01 02 03 gives the bits 0x030201, a tiny
    // value that still differs from the 0.0 of a missing file.
    writeFileBytes(dir / "data.dat", std::string("\x01\x02\x03", 3));
    const double tiny = readStoredStamp(folder, QString());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(tiny), 0x030201u);
    EXPECT_NE(tiny, 0.0);

    // The first eight bytes are little-endian 1.0 and the five after them are ignored. The literal
    // is split because the e of extra would count as another hex digit of \x3f; the length is
    // given because the leading zero would end a C string.
    writeFileBytes(dir / "data.dat", std::string("\0\0\0\0\0\0\xf0\x3f"
                                                 "extra",
                                                 13));
    EXPECT_EQ(readStoredStamp(folder, QString()), 1.0);

    std::filesystem::create_directories(dir / "bin");
    writeStoredStamp(folder, QStringLiteral("bin\\game"), 2.0);
    EXPECT_EQ(readStoredStamp(folder, QStringLiteral("bin\\game")), 2.0);
    // A folder that does not exist cannot take the file.
    EXPECT_THROW(writeStoredStamp(folder, QStringLiteral("nowhere\\game"), 3.0), std::exception);
}
