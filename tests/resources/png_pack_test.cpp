// TPngPack: loading from the launcher's bundle, pictures by id, and the end of the process on a
// missing or damaged pack.
#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>

#include "resources/PngPackFormat.h"
#include "resources/ResourceError.h"
#include "resources/ResourceTestSupport.h"
#include "resources/TPngPack.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

// Encodes in memory: the buffer writes straight into bytes, which is declared first so that it
// outlives the buffer. ARGB32 keeps the alpha of a half-transparent color.
QByteArray png(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QColor kHalfRed(255, 0, 0, 128);

// Id 50 is stored twice, first as 3x2 green and later as 4x4 yellow. All four sizes differ, so the
// size of a picture already tells which record it came from.
QByteArray samplePack() {
    return buildPngPack({{-1, png(8, 6, kHalfRed)},
                         {50, png(3, 2, Qt::green)},
                         {51, png(5, 5, Qt::blue)},
                         {50, png(4, 4, Qt::yellow)}});
}

// The trap turns endProcess into a thrown ProcessEnded, so the test itself lives on and can read
// the exit code. A load that returns reaches ADD_FAILURE, since nothing ended the process.
void expectEndsWithExitCode1(TPngPack& pack, const std::optional<QByteArray>& stored) {
    ProcessEndTrap trap;
    try {
        pack.LoadFromBytes(stored);
        ADD_FAILURE() << "the process did not end";
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.code, 1);
    }
}

}  // namespace

TEST(TPngPack, PicturesByIdWithTheLaterRecordWinning) {
    ScopedProcessBundle bundle({BundleResource::withId(1, samplePack())});
    TPngPack pack(1);
    // Both records with id 50 are kept, so the count is four and not three; the choice between
    // them shows only at lookup.
    ASSERT_EQ(pack.Entries().size(), 4u);

    QImage image;
    pack.GetImage(-1, image);
    ASSERT_EQ(image.size(), QSize(8, 6));
    EXPECT_EQ(image.pixelColor(3, 3), kHalfRed) << "alpha survives";
    pack.GetImage(50, image);
    EXPECT_EQ(image.size(), QSize(4, 4)) << "the record stored later wins";
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::yellow));
    pack.GetImage(51, image);
    EXPECT_EQ(image.size(), QSize(5, 5));

    try {
        pack.GetImage(52, image);
        ADD_FAILURE() << "no error for an unknown id";
    } catch (const ResourceError& error) {
        EXPECT_STREQ(error.what(), "No such image! (picture 52 of the image pack)");
    }
    // The image still holds picture 51 from the last good call, so any other size would mean that
    // the failed lookup wrote to it.
    EXPECT_EQ(image.size(), QSize(5, 5)) << "an unknown id leaves the image alone";
    pack.GetImage(-1, image);
    EXPECT_EQ(image.size(), QSize(8, 6)) << "the pack stays usable";

    pack.LoadFromResource(1);
    EXPECT_EQ(pack.Entries().size(), 4u) << "loading again replaces, not adds";
}

TEST(TPngPack, NeverLoadedPackHasNoImages) {
    TPngPack pack;
    QImage image;
    EXPECT_THROW(pack.GetImage(-1, image), ResourceError);
    EXPECT_TRUE(pack.Entries().empty());
}

TEST(TPngPack, PictureThatDoesNotDecodeRaisesTheDecodersError) {
    TPngPack pack;
    pack.LoadFromBytes(buildPngPack({{1, QByteArray("definitely not a PNG stream")}}));
    QImage image;
    try {
        pack.GetImage(1, image);
        ADD_FAILURE() << "no error";
    } catch (const ResourceError& error) {
        EXPECT_NE(std::string(error.what()), "No such image!");
    }
}

TEST(TPngPack, MissingOrDamagedPackEndsTheProcessWithExitCode1) {
    const QByteArray stored = samplePack();
    TPngPack pack;
    expectEndsWithExitCode1(pack, std::nullopt);
    // The changed bytes are the first, the middle and the last one, and the two on either side of
    // the point 20 bytes before the end. Flipping one bit guarantees that the byte really differs.
    for (qsizetype position : {qsizetype{0}, stored.size() / 2, stored.size() - 21,
                               stored.size() - 20, stored.size() - 1}) {
        QByteArray damaged = stored;
        damaged[position] = static_cast<char>(damaged[position] ^ 0x01);
        expectEndsWithExitCode1(pack, damaged);
        EXPECT_TRUE(pack.Entries().empty()) << position;
    }
    {
        // The stored pack is intact but sits under id 2, so only the missing id can end this load.
        ScopedProcessBundle bundle({BundleResource::withId(2, stored)});
        ProcessEndTrap trap;
        EXPECT_THROW(pack.LoadFromResource(1), ProcessEnded) << "no resource 1";
    }
}

// A pack the launcher can do without (the 2x pictures) loads or stays empty, never ending the
// process; its PNG streams come out byte for byte as they were packed.
TEST(TPngPack, OptionalPackLoadsOrStaysEmptyAndGivesItsStreamsAsPacked) {
    TPngPack pack;
    QByteArray damaged = samplePack();
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x01);
    {
        // A call that ended the process would throw ProcessEnded here and fail the test instead of
        // returning false.
        ProcessEndTrap trap;
        EXPECT_FALSE(pack.TryLoadFromBytes(std::nullopt));
        EXPECT_FALSE(pack.TryLoadFromBytes(damaged));
    }
    EXPECT_TRUE(pack.Entries().empty());
    EXPECT_FALSE(pack.GetBytes(50));

    ASSERT_TRUE(pack.TryLoadFromBytes(samplePack()));
    // Comparing with a fresh png() call relies on the encoder giving the same bytes for the same
    // picture.
    EXPECT_EQ(pack.GetBytes(50), png(4, 4, Qt::yellow)) << "the record stored later wins";
    EXPECT_EQ(pack.GetBytes(-1), png(8, 6, kHalfRed));
    EXPECT_FALSE(pack.GetBytes(52));
    // The pack itself is well formed, so this load succeeds; the bad stream shows only when it is
    // asked for.
    pack.LoadFromBytes(buildPngPack({{1, QByteArray("definitely not a PNG stream")}}));
    EXPECT_FALSE(pack.GetBytes(1)) << "not a whole PNG stream";
}

TEST(TPngPack, DamagedPackEndsARealProcessWithExitCode1) {
    QByteArray damaged = samplePack();
    damaged[10] = static_cast<char>(damaged[10] ^ 0x40);
    // No trap is set here: the statement runs in a child process, whose real exit code is checked.
    EXPECT_EXIT(
        {
            TPngPack pack;
            pack.LoadFromBytes(damaged);
        },
        ::testing::ExitedWithCode(1), "");
}
