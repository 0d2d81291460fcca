// The resource bundle: writing, reading back, rewriting, and reading damaged or truncated files.
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "resources/BundleWriter.h"
#include "resources/ResourceBundle.h"
#include "resources/ResourceError.h"
#include "resources/ResourceTestSupport.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

// One resource of each kind, plus a second id whose data starts with a zero byte, so its length of
// 3 has to be given. The texts differ, which lets tests find a resource's bytes in the file with
// indexOf.
std::vector<BundleResource> sampleResources() {
    return {BundleResource::withId(1, QByteArray("image pack bytes")),
            BundleResource::withName(QStringLiteral("TrajanPro"), QByteArray("font bytes")),
            BundleResource::stringTable(QByteArray("table bytes")),
            BundleResource::withId(64832, QByteArray("\0\1\2", 3))};
}

// Every resource of `resources` is either not found in `bundle` or loads as its exact bytes.
void expectNothingWrongReadable(const ResourceBundle& bundle,
                                const std::vector<BundleResource>& resources, int position) {
    for (const BundleResource& resource : resources) {
        const ResourceEntry* entry = resource.kind == ResourceKind::Id ? bundle.find(resource.id)
                                     : resource.kind == ResourceKind::Name
                                         ? bundle.find(resource.name)
                                         : bundle.findStringTable();
        if (entry) {
            // An entry can be found while its data is damaged; load then gives no value, which
            // passes just like a missing entry.
            const std::optional<QByteArray> data = bundle.load(*entry);
            if (data) {
                EXPECT_EQ(*data, resource.data) << "damaged byte " << position;
            }
        }
    }
}

}  // namespace

TEST(ResourceBundle, FileWithoutBundleHasNoResources) {
    // The literal is split because a hex escape takes in every hex digit after it, and the E of
    // ELF is one. The length is 1 + 24 = 25, without the closing zero.
    const QByteArray program(
        "\x7F"
        "ELF and nothing appended",
        25);
    const ResourceBundle bundle = ResourceBundle::fromBytes(program);
    EXPECT_EQ(bundle.state(), ResourceBundle::State::Absent);
    EXPECT_EQ(bundle.baseSize(), program.size());
    EXPECT_TRUE(bundle.entries().empty());
    EXPECT_EQ(bundle.find(1), nullptr);
    // A file that cannot be opened reads like one without a bundle; nothing is thrown.
    EXPECT_EQ(ResourceBundle::fromFile(QStringLiteral("/nonexistent/launcher")).state(),
              ResourceBundle::State::Absent);
}

TEST(ResourceBundle, ReadsBackWhatWasWrittenByIdNameAndStringTable) {
    const QByteArray file = fileWithBundle(sampleResources());
    const ResourceBundle bundle = ResourceBundle::fromBytes(file);
    ASSERT_EQ(bundle.state(), ResourceBundle::State::Present);
    // The default base is 1 + 21 = 22 bytes long, so the bundle starts at offset 22.
    EXPECT_EQ(bundle.baseSize(), 22);
    EXPECT_EQ(bundle.loadId(1), QByteArray("image pack bytes"));
    EXPECT_EQ(bundle.loadId(64832), QByteArray("\0\1\2", 3));
    EXPECT_EQ(bundle.loadName(QStringLiteral("TrajanPro")), QByteArray("font bytes"));
    EXPECT_EQ(bundle.loadName(QStringLiteral("trajanpro")), QByteArray("font bytes"))
        << "names compare with case ignored, as resource names do";
    ASSERT_NE(bundle.findStringTable(), nullptr);
    EXPECT_EQ(bundle.load(*bundle.findStringTable()), QByteArray("table bytes"));
    EXPECT_EQ(bundle.find(2), nullptr);
    EXPECT_EQ(bundle.find(QStringLiteral("Other")), nullptr);
}

TEST(ResourceBundle, EveryTruncationReadsAsNoBundleWithoutReadingOutside) {
    const std::vector<BundleResource> resources = sampleResources();
    const QByteArray file = fileWithBundle(resources);
    // Stops one byte short of the full file, the one length that reads as Present. Lengths up to
    // 22 hold only program bytes; longer ones cut into the bundle.
    for (qsizetype length = 0; length < file.size(); ++length) {
        // A detached copy of exactly `length` bytes, so a read past it is caught by ASan.
        const QByteArray cut(file.constData(), length);
        const ResourceBundle bundle = ResourceBundle::fromBytes(cut);
        EXPECT_NE(bundle.state(), ResourceBundle::State::Present) << length;
        EXPECT_TRUE(bundle.entries().empty()) << length;
    }
}

TEST(ResourceBundle, NoFlippedByteEverYieldsWrongResourceBytes) {
    const std::vector<BundleResource> resources = sampleResources();
    const QByteArray file = fileWithBundle(resources);
    // Starts at 22, the first byte after the program body, which is not part of the bundle.
    for (int position = 22; position < file.size(); ++position) {
        // The masks flip the lowest and the highest bit: the f of "font bytes", 0x66, becomes 0x67
        // or 0xE6. Each round damages a fresh copy, so one bit is wrong at a time.
        for (const char mask : {'\x01', '\x80'}) {
            QByteArray damaged = file;
            damaged[position] = static_cast<char>(damaged[position] ^ mask);
            const ResourceBundle bundle = ResourceBundle::fromBytes(damaged);
            expectNothingWrongReadable(bundle, resources, position);
        }
    }
}

TEST(ResourceBundle, DataChangedAfterOpeningFailsToLoad) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launcher"));
    QByteArray file = fileWithBundle(sampleResources());
    writeBytes(path, file);
    const ResourceBundle bundle = ResourceBundle::fromFile(path);
    ASSERT_TRUE(bundle.loadName(QStringLiteral("TrajanPro")));

    const qsizetype at = file.indexOf("font bytes");
    // The length stays the same, so no offset moves: the font's data no longer matches what was
    // recorded at opening, while id 1 still loads.
    file[at] = 'F';
    writeBytes(path, file);
    EXPECT_FALSE(bundle.loadName(QStringLiteral("TrajanPro")));
    EXPECT_EQ(bundle.loadId(1), QByteArray("image pack bytes"));

    // Leaves 3 of the 16 data bytes of id 1, so the entry read at opening now reaches past the end
    // of the file.
    QFile::resize(path, file.indexOf("image pack bytes") + 3);
    EXPECT_FALSE(bundle.loadId(1)) << "a file shortened under the reader";
}

TEST(BundleWriter, RewritingReplacesKeepsAndAddsWithOneBundle) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launcher"));
    const QByteArray program(
        "\x7F"
        "ELF program",
        12);
    writeBytes(path, program);
    // Set before the first write, so the check at the end shows that all three rewrites kept them.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup);

    writeBundle(path, path, sampleResources());
    const qint64 firstSize = QFileInfo(path).size();
    writeBundle(path, path, sampleResources());
    EXPECT_EQ(QFileInfo(path).size(), firstSize) << "the old bundle is replaced, not kept";

    // Merges into the four resources already there: id 1 and the font are replaced, the font
    // despite its different case, id 7 is added, and the string table and 64832 are kept, which
    // makes 4 + 1 = 5 entries.
    writeBundle(path, path,
                {BundleResource::withId(1, QByteArray("new pack")),
                 BundleResource::withName(QStringLiteral("TRAJANPRO"), QByteArray("new font")),
                 BundleResource::withId(7, QByteArray("seven"))});
    const QByteArray file = readBytes(path);
    EXPECT_TRUE(file.startsWith(program));
    const ResourceBundle bundle = ResourceBundle::fromFile(path);
    ASSERT_EQ(bundle.state(), ResourceBundle::State::Present);
    EXPECT_EQ(bundle.baseSize(), program.size());
    EXPECT_EQ(bundle.entries().size(), 5u);
    EXPECT_EQ(bundle.loadId(1), QByteArray("new pack"));
    EXPECT_EQ(bundle.loadName(QStringLiteral("TrajanPro")), QByteArray("new font"));
    EXPECT_EQ(bundle.loadId(7), QByteArray("seven"));
    EXPECT_EQ(bundle.loadId(64832), QByteArray("\0\1\2", 3));
    const auto ownerGroupOther = [](QFile::Permissions permissions) {
        return permissions.toInt() & 0x7077;  // the user's own bits (0x0700) mirror the owner's
    };
    // The expected bits are 0x7000 for the owner and 0x0050 for the group; permissions read back
    // as 0x7750 mask to the same 0x7050.
    EXPECT_EQ(ownerGroupOther(QFile::permissions(path)),
              ownerGroupOther(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                              QFile::ReadGroup | QFile::ExeGroup));
}

TEST(BundleWriter, WritesToAnotherFileWithTheSourcesPermissions) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("launcher"));
    const QString output = dir.filePath(QStringLiteral("branded"));
    writeBytes(source, "program");
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The source has no bundle, so the output holds just the 4 samples. The source must keep its
    // bytes, and its execute bit must reach the new file.
    writeBundle(source, output, sampleResources());
    EXPECT_EQ(readBytes(source), QByteArray("program"));
    EXPECT_TRUE(QFileInfo(output).isExecutable());
    EXPECT_EQ(ResourceBundle::fromFile(output).entries().size(), 4u);
}

TEST(BundleWriter, RefusesDamagedBundlesAndDuplicateKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launcher"));
    QByteArray file = fileWithBundle(sampleResources());
    const QByteArray before = file;

    file[file.indexOf("font bytes")] = 'X';  // the data no longer matches its checksum
    writeBytes(path, file);
    // Even with nothing to add, the resources already in the file are to be kept, so a damaged one
    // makes the write fail instead of being copied along.
    EXPECT_THROW(writeBundle(path, path, {}), ResourceError);
    // Starts again from the undamaged bytes, so the directory is the only damage this time.
    file = before;
    file[file.size() - 45] = '\x55';  // the directory
    writeBytes(path, file);
    EXPECT_THROW(writeBundle(path, path, {}), ResourceError);
    EXPECT_EQ(readBytes(path), file) << "a refused write leaves the file alone";

    writeBytes(path, before);
    // An id that is already in the file is replaced, but the same id twice in one call is refused.
    EXPECT_THROW(
        writeBundle(path, path, {BundleResource::withId(3, "a"), BundleResource::withId(3, "b")}),
        ResourceError);
    EXPECT_THROW(writeBundle(dir.filePath(QStringLiteral("missing")), path, {}), ResourceError);
}
