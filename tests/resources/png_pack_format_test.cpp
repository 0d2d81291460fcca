// The image-pack format: building, unscrambling, the digest check, the backwards table and
// malformed packs; and the PNG stream walker the tools use.
#include <gtest/gtest.h>
#include <QtEndian>

#include "common/Crc32.h"
#include "common/Sha1.h"
#include "resources/PngPackFormat.h"
#include "resources/PngStream.h"

using namespace quarnel;

namespace {

// Checks the image-pack reader and writer against packs assembled here by hand, and the PNG walker
// against hand-made streams. A pack's payload is the pictures followed by 12-byte little-endian
// table records; the helpers build that payload, scramble it, append its digest and pass the
// result to unpackPngPack. Because sealing does not go through buildPngPack, the tests can also
// form packs with a correct digest and a wrong table. The PNG part works the same way, gluing
// chunks with computed CRCs behind the signature and then damaging single bytes.
QByteArray record(qint32 id, qint32 offset, qint32 reserved = 0) {
    char bytes[12];
    qToLittleEndian<qint32>(id, bytes);
    qToLittleEndian<qint32>(reserved, bytes + 4);
    qToLittleEndian<qint32>(offset, bytes + 8);
    return QByteArray(bytes, 12);
}

// A stored pack of any payload: scrambled with its SHA-1, which follows as the trailer.
QByteArray seal(QByteArray payload) {
    // Taken before the loop, which overwrites the payload in place: the digest covers the plain
    // bytes, not the scrambled ones.
    const QByteArray digest = sha1(payload);
    for (qsizetype i = 0; i < payload.size(); ++i) {
        // The 20 digest bytes repeat as the key, so payload byte 20 is combined with digest byte 0
        // again.
        payload[i] = static_cast<char>(payload[i] ^ digest[i % 20]);
    }
    return payload + digest;
}

std::vector<TEntry> unpacked(const QByteArray& stored, bool* ok = nullptr) {
    QByteArray payload;
    std::vector<TEntry> entries;
    const bool result = unpackPngPack(stored, payload, entries);
    if (ok) {
        *ok = result;
    }
    return entries;
}

}  // namespace

TEST(PngPackFormat, BuiltPackIsScrambledWithItsDigest) {
    const QByteArray stored = buildPngPack({{-1, "AAAA"}, {50, "BBBBBB"}});
    // The second picture starts where the first ends, at offset 4. Ten picture bytes and two
    // records make a payload of 34 bytes, 54 once stored.
    QByteArray payload = QByteArray("AAAABBBBBB") + record(-1, 0) + record(50, 4);
    EXPECT_EQ(stored, seal(payload));
    QByteArray out;
    std::vector<TEntry> entries;
    ASSERT_TRUE(unpackPngPack(stored, out, entries));
    EXPECT_EQ(out, payload);
}

TEST(PngPackFormat, SingleRecordYieldsOneEntry) {
    bool ok = false;
    // The middle field of the record holds a nonzero value to show that it affects neither the id
    // nor the offset.
    const auto entries = unpacked(seal(QByteArray("picture") + record(-1, 0, 0x5EED)), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, -1);
    EXPECT_EQ(entries[0].offset, 0);
}

TEST(PngPackFormat, TableIsReadBackwardsIncludingDuplicates) {
    // Stored order: offsets 0, A, B (and a duplicate id); loaded order: B, A, 0.
    const QByteArray payload =
        QByteArray("0123456789") + record(7, 0) + record(8, 3) + record(7, 6);
    bool ok = false;
    const auto entries = unpacked(seal(payload), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].offset, 6);
    EXPECT_EQ(entries[1].offset, 3);
    EXPECT_EQ(entries[2].offset, 0);
    EXPECT_EQ(entries[0].id, 7) << "the later record of a repeated id comes first";
}

TEST(PngPackFormat, RecordsBeforeTheOffsetZeroRecordAreNotRead) {
    // Bytes in front of the table that happen to look like records stay picture data.
    const QByteArray payload = record(99, 5) + record(1, 0) + record(2, 5);
    bool ok = false;
    const auto entries = unpacked(seal(payload), &ok);
    ASSERT_TRUE(ok);
    // The reader meets offset 5, then offset 0, and stops there. The first 12 bytes would parse as
    // id 99, but they belong to the picture area, so there are two entries and not three.
    EXPECT_EQ(entries.size(), 2u);
}

TEST(PngPackFormat, EveryFlippedByteFailsTheCheck) {
    const QByteArray stored = buildPngPack({{-1, "first picture"}, {50, "second"}});
    // Runs over the trailer too: a changed digest byte alters both the key and the value compared
    // against.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        QByteArray damaged = stored;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x10);
        // Starts as true so that the false below must come from the call.
        bool ok = true;
        EXPECT_TRUE(unpacked(damaged, &ok).empty()) << i;
        EXPECT_FALSE(ok) << "byte " << i;
    }
}

TEST(PngPackFormat, MalformedPacksAreRefusedWithoutReadingOutside) {
    struct Case {
        const char* what;
        QByteArray stored;
    };
    std::vector<Case> cases;
    for (int size = 0; size < 20; ++size) {
        cases.push_back({"fewer than 20 bytes", QByteArray(size, '\x11')});
    }
    // From here on the digest is correct, so the refusal has to come from the checks on the
    // payload and its table.
    cases.push_back({"empty payload", seal({})});
    cases.push_back({"payload shorter than a record", seal("01234567890")});
    // Reading back takes offsets 2 and 1, and then only the 3 picture bytes are left, too few for
    // another record.
    cases.push_back(
        {"no record of offset 0", seal(QByteArray("pic") + record(1, 1) + record(2, 2))});
    cases.push_back({"only the table", seal(record(1, 0))});
    cases.push_back({"negative offset", seal(QByteArray("pic") + record(1, 0) + record(2, -3))});
    // The table starts at byte 3, right after "pic", so 3 is the first offset that no longer
    // points at picture data.
    cases.push_back(
        {"offset into the table", seal(QByteArray("pic") + record(1, 0) + record(2, 3))});
    cases.push_back({"offset past the payload",
                     seal(QByteArray("pic") + record(1, 0) + record(2, 0x7FFFFFFF))});
    for (const Case& c : cases) {
        // Detached copies of the exact size, so ASan sees any read past them.
        const QByteArray exact(c.stored.constData(), c.stored.size());
        // Both outputs are filled beforehand to prove that a refusal empties them.
        QByteArray payload = "stale";
        std::vector<TEntry> entries = {TEntry{}};
        EXPECT_FALSE(unpackPngPack(exact, payload, entries)) << c.what;
        EXPECT_TRUE(payload.isEmpty()) << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
    }
}

namespace {

QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    char crc[4];
    // The CRC covers type and data but not the length in front of them.
    qToBigEndian<quint32>(crc32(body.constData(), body.size()), crc);
    return out + body + QByteArray(crc, 4);
}

const QByteArray kSignature("\x89PNG\r\n\x1A\n", 8);

}  // namespace

TEST(PngStream, FindsTheEndOfACompleteStream) {
    const QByteArray png = kSignature + chunk("IHDR", QByteArray(13, '\1')) +
                           chunk("IDAT", "data") + chunk("IEND", {});
    EXPECT_EQ(pngStreamLength(png), png.size());
    // The result is a length counted from the start position, not an end position, and bytes after
    // IEND do not add to it.
    EXPECT_EQ(pngStreamLength("xx" + png + "trailing", 2), png.size());

    for (qsizetype length = 0; length < png.size(); ++length) {
        EXPECT_EQ(pngStreamLength(QByteArray(png.constData(), length)), -1) << length;
    }
    QByteArray badCrc = png;
    // IHDR takes bytes 8 to 32: 4 of length, 4 of type, 13 of data, and its CRC from byte 29. Byte
    // 30 is therefore inside the CRC.
    badCrc[30] = static_cast<char>(badCrc[30] ^ 1);
    EXPECT_EQ(pngStreamLength(badCrc), -1);
    QByteArray hugeLength = png;
    // Byte 8 is the high byte of IHDR's length, which turns from 13 into 0x7F00000D.
    hugeLength[8] = '\x7F';
    EXPECT_EQ(pngStreamLength(hugeLength), -1);
    EXPECT_EQ(pngStreamLength(png, -1), -1);
    EXPECT_EQ(pngStreamLength(png, png.size() + 1), -1);
}
