// The settings record: format, scrambling, damaged records and the start-up load.
#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <bit>

#include "resources/AppSettings.h"
#include "resources/LoadStartupConfiguration.h"
#include "resources/ProcessBundle.h"
#include "resources/ReadPrefixedText.h"
#include "resources/ResourceError.h"
#include "resources/ResourceTestSupport.h"
#include "resources/Settings.h"
#include "resources/SettingsRecord.h"
#include "resources/SettingsScrambleTable.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

// The unscrambled record of six fields.
QByteArray plainRecord(const std::array<QString, 6>& fields) {
    QByteArray record;
    for (const QString& text : fields) {
        char unit[2];
        // The prefix counts UTF-16 units, not bytes, and has 16 bits, so a field can hold at most
        // 65535 units.
        qToLittleEndian<quint16>(static_cast<quint16>(text.size()), unit);
        record.append(unit, 2);
        for (QChar c : text) {
            qToLittleEndian<quint16>(c.unicode(), unit);
            record.append(unit, 2);
        }
    }
    return record;
}

// Scrambles independently of the code under test: byte i XOR table[i mod 512].
QByteArray scrambled(QByteArray record) {
    for (qsizetype i = 0; i < record.size(); ++i) {
        // XOR undoes itself, so the same operation scrambles and unscrambles.
        record[i] = static_cast<char>(record[i] ^ SettingsScrambleTable[i % 512]);
    }
    return record;
}

QByteArray storedRecord(const std::array<QString, 6>& fields) {
    return scrambled(plainRecord(fields));
}

}  // namespace

TEST(SettingsRecord, SixEmptyFieldsLoadWithBothFlagsTrue) {
    // Twelve zero bytes are six length prefixes of zero. The stamp is passed separately because it
    // is not part of the record.
    const Settings settings = Settings::fromRecord(scrambled(QByteArray(12, '\0')), 2.5);
    EXPECT_TRUE(settings.reservedText.isEmpty());
    EXPECT_TRUE(settings.serverAddress.isEmpty());
    EXPECT_TRUE(settings.shortcutName.isEmpty());
    EXPECT_TRUE(settings.gameExecutable.isEmpty());
    // An empty flag text is not "0", and anything other than "0" counts as true.
    EXPECT_TRUE(settings.skipShortcut);
    EXPECT_TRUE(settings.reservedFlag);
    EXPECT_EQ(settings.stamp, 2.5);
}

TEST(SettingsRecord, FieldsLandInTheirMembers) {
    // The two flags are fields 4 and 5 and the executable comes last, unlike the order of the
    // checks below. The flags get different values so that swapping them would show.
    const Settings settings = Settings::fromRecord(
        storedRecord({"r", "https://example.org/game/", "My Game", "0", "1", "bin\\game"}), 0.0);
    EXPECT_EQ(settings.reservedText, "r");
    EXPECT_EQ(settings.serverAddress, "https://example.org/game/");
    EXPECT_EQ(settings.shortcutName, "My Game");
    EXPECT_EQ(settings.gameExecutable, "bin\\game");
    EXPECT_FALSE(settings.skipShortcut);
    EXPECT_TRUE(settings.reservedFlag);
}

TEST(SettingsRecord, OnlyExactlyZeroIsFalse) {
    // Covers texts that trimming or number parsing would take for zero, such as "00", " 0" and
    // U+0660, the Arabic-Indic digit zero.
    const std::vector<std::pair<QString, bool>> cases = {
        {"0", false}, {"00", true}, {" 0", true}, {"0 ", true},
        {"1", true},  {"no", true}, {"", true},   {QString(QChar(0x0660)), true}};
    for (const auto& [text, expected] : cases) {
        // One flag varies while the other stays "0", so a text read into the wrong flag is
        // noticed.
        const Settings field4 = Settings::fromRecord(storedRecord({"", "", "", text, "0", ""}), 0);
        const Settings field5 = Settings::fromRecord(storedRecord({"", "", "", "0", text, ""}), 0);
        EXPECT_EQ(field4.skipShortcut, expected) << text.toStdString();
        EXPECT_FALSE(field4.reservedFlag);
        EXPECT_EQ(field5.reservedFlag, expected) << text.toStdString();
        EXPECT_FALSE(field5.skipShortcut);
    }
}

TEST(SettingsRecord, LengthsCountUtf16UnitsAndTrailingBytesChangeNothing) {
    QByteArray record = plainRecord({"A", "", "", "", "", ""});
    // One unit gives the prefix 01 00, followed by "A" as 41 00.
    EXPECT_EQ(record.left(4), QByteArray("\x01\x00\x41\x00", 4));
    const QString clef = QString::fromUtf16(u"\U0001D11E");  // outside the basic plane: 2 units
    record = plainRecord({"", "", clef, "", "", "g"});
    // Two empty fields take bytes 0 to 3, so byte 4 is the low byte of the third field's length.
    EXPECT_EQ(static_cast<quint8>(record[4]), 2);
    record.append("trailing bytes that are not a field", 35);
    const Settings settings = Settings::fromRecord(scrambled(record), 0);
    EXPECT_EQ(settings.shortcutName, clef);
    EXPECT_EQ(settings.gameExecutable, "g");
}

TEST(SettingsRecord, TableWrapsAroundAt512) {
    const QString longText(300, QChar(u'x'));  // 602 bytes: later fields lie past byte 512
    const std::array<QString, 6> fields = {longText, "http://h/", "name", "0", "0", "game.bin"};
    // Built by the code under test, then compared with the record that this file's own helpers
    // produce.
    const QByteArray stored =
        buildSettingsRecord({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    const QByteArray plain = plainRecord(fields);
    ASSERT_GT(plain.size(), 600);
    // Byte 512 is the first to reuse the table from its start, since 512 mod 512 is 0.
    EXPECT_EQ(static_cast<quint8>(stored[512]),
              static_cast<quint8>(plain[512]) ^ SettingsScrambleTable[0]);
    EXPECT_EQ(static_cast<quint8>(stored[513]),
              static_cast<quint8>(plain[513]) ^ SettingsScrambleTable[1]);
    EXPECT_EQ(stored, scrambled(plain));
    const Settings settings = Settings::fromRecord(stored, 0);
    EXPECT_EQ(settings.reservedText, longText);
    // The record is 658 bytes long and this field starts at byte 640, so reading it back needs the
    // wrap-around as well.
    EXPECT_EQ(settings.gameExecutable, "game.bin");
}

TEST(SettingsRecord, FieldsRunningPastTheEndAreRefusedWithinTheRecord) {
    const QByteArray plain = plainRecord({"res", "http://h/", "name", "0", "1", "game"});
    // Every cut inside the six fields leaves a field running past the end.
    for (qsizetype length = 0; length < plain.size(); ++length) {
        const QByteArray stored(scrambled(plain.left(length)).constData(), length);
        // The two readers report the same failure differently: readSettingsRecord returns an empty
        // result, fromRecord throws.
        EXPECT_FALSE(readSettingsRecord(stored)) << length;
        EXPECT_THROW(Settings::fromRecord(stored, 0), ResourceError) << length;
    }
    QByteArray huge = plain;
    // A prefix of 0xFFFF claims 65535 units, or 131070 bytes, in a record of 56.
    huge[0] = '\xFF';
    huge[1] = '\xFF';
    EXPECT_FALSE(readSettingsRecord(scrambled(huge)));
}

TEST(ReadPrefixedText, AdvancesPastTheFieldOrStaysOnFailure) {
    // The size is given explicitly because the data contains zero bytes. The second field claims 5
    // units, but only one follows its prefix.
    const QByteArray bytes("\x02\x00h\x00i\x00\x05\x00z\x00", 10);
    RecordCursor cursor{bytes.constData(), bytes.constData() + bytes.size()};
    EXPECT_EQ(ReadPrefixedText(cursor), "hi");
    // Two bytes of prefix and two units of two bytes each put the cursor at 6.
    EXPECT_EQ(cursor.pos, bytes.constData() + 6);
    EXPECT_THROW(ReadPrefixedText(cursor), ResourceError);
    // After the failure the cursor is still in front of the prefix, not between prefix and text.
    EXPECT_EQ(cursor.pos, bytes.constData() + 6);
}

// Gives each test an empty directory that passes for the launcher's own, so state files written
// there are found by LoadStartupConfiguration. The environment variables and the global
// AppSettings are shared by the whole process, which is why they are set before and cleared after
// each test. The record is installed by the test itself through useRecord.
class StartupConfiguration : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // As if run from an AppImage: the image is the launcher, mounted where this test runs.
        qputenv("APPIMAGE", dir.filePath(QStringLiteral("launcher")).toUtf8());
        // The image is accepted as the launcher only if the running program lies under APPDIR, so
        // this has to be the real directory of the test binary.
        qputenv("APPDIR", QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath().toUtf8());
        writeBytes(dir.filePath(QStringLiteral("launcher")), "program");
        AppSettings = Settings();
    }
    void TearDown() override {
        qunsetenv("APPIMAGE");
        qunsetenv("APPDIR");
        AppSettings = Settings();
    }
    void useRecord(const std::array<QString, 6>& fields) {
        // Held by pointer so that a test can choose its record after the fixture is built and keep
        // it installed until the fixture goes away.
        bundle = std::make_unique<ScopedProcessBundle>(std::vector<BundleResource>{
            BundleResource::withId(kSettingsResourceId, storedRecord(fields))});
    }

    // Declared first and so destroyed last, after the bundle and the message box collector.
    QTemporaryDir dir;
    std::unique_ptr<ScopedProcessBundle> bundle;
    ScopedResourceMessageBoxes boxes;
};

TEST_F(StartupConfiguration, LoadsRecordAndNoStateFileGivesStampZero) {
    useRecord({"x", "https://h/", "Game", "0", "0", "game"});
    ASSERT_TRUE(LoadStartupConfiguration());
    EXPECT_EQ(AppSettings.serverAddress, "https://h/");
    EXPECT_EQ(AppSettings.shortcutName, "Game");
    EXPECT_FALSE(AppSettings.skipShortcut);
    // A state file that does not exist is no error; it gives stamp 0.
    EXPECT_EQ(AppSettings.stamp, 0.0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupConfiguration, ReadsTheStampBesideTheGameExecutable) {
    // The backslash acts as a directory separator here: the state file is looked for in bin,
    // beside the executable.
    useRecord({"", "https://h/", "", "1", "0", "bin\\game"});
    QDir(dir.path()).mkdir(QStringLiteral("bin"));
    char bytes[8];
    // The state file is the 8 bytes of a double, low byte first.
    qToLittleEndian<quint64>(std::bit_cast<quint64>(45000.5), bytes);
    writeBytes(dir.filePath(QStringLiteral("bin/data.dat")), QByteArray(bytes, 8));
    ASSERT_TRUE(LoadStartupConfiguration());
    EXPECT_EQ(AppSettings.stamp, 45000.5);

    // A short file leaves the high-order bytes zero: a tiny positive stamp, not 0.
    writeBytes(dir.filePath(QStringLiteral("bin/data.dat")), QByteArray("\x01\x02\x03", 3));
    ASSERT_TRUE(LoadStartupConfiguration());
    // Bytes 01 02 03 fill the low end of the 64-bit pattern, giving 0x030201.
    EXPECT_EQ(std::bit_cast<quint64>(AppSettings.stamp), 0x030201u);
    EXPECT_GT(AppSettings.stamp, 0.0);
}

// An AppImage-packaged program that started the launcher passed its APPIMAGE on: that file is not
// the launcher, whose state file stays the one beside its own executable.
TEST_F(StartupConfiguration, AnInheritedAppImageIsNotTheLauncher) {
    useRecord({"", "https://h/", "", "1", "0", "game"});
    char bytes[8];
    qToLittleEndian<quint64>(std::bit_cast<quint64>(45000.5), bytes);
    writeBytes(dir.filePath(QStringLiteral("data.dat")), QByteArray(bytes, 8));
    // Replaces the value from SetUp with a mount that does not contain the test binary, so
    // APPIMAGE is ignored.
    qputenv("APPDIR", dir.filePath(QStringLiteral(".mount_Other")).toUtf8());
    EXPECT_EQ(launcherExecutablePath(), QStringLiteral("/proc/self/exe"));
    ASSERT_TRUE(LoadStartupConfiguration());
    // The file in the directory holds 45000.5, so 0 shows that it was not read. This relies on
    // there being no data.dat beside the test binary.
    EXPECT_EQ(AppSettings.stamp, 0.0);
}

TEST_F(StartupConfiguration, UnreadableStateFileFailsWithoutMessage) {
    useRecord({"", "https://h/", "", "1", "0", "game"});
    QDir(dir.path()).mkdir(QStringLiteral("data.dat"));  // exists, cannot be read as a file
    // Unlike an absent state file, one that exists but cannot be read makes the load fail.
    EXPECT_FALSE(LoadStartupConfiguration());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupConfiguration, MissingOrDamagedRecordShowsTheSkelderMessage) {
    // Field 1 takes 2 bytes and field 2 needs 22 more, so it would end at byte 24, beyond the cut
    // at 20.
    const QByteArray damaged = scrambled(plainRecord({"", "https://h/", "", "1", "0", "game"}))
                                   .left(20);  // field 2 runs past the end
    // No resource at all, a good record under the wrong id, and a damaged record under the right
    // one: all three must look the same to the user.
    const std::vector<std::vector<BundleResource>> cases = {
        {},
        {BundleResource::withId(kSettingsResourceId + 1, storedRecord({"", "", "", "", "", ""}))},
        {BundleResource::withId(kSettingsResourceId, damaged)},
    };
    for (const auto& resources : cases) {
        // The load at the end of the previous round may have added a box, and the count below must
        // cover the constructor alone.
        boxes.boxes.clear();
        ScopedProcessBundle scoped(resources);
        try {
            Settings settings(kSettingsResourceId, 0.0);
            ADD_FAILURE() << "no error raised";
        } catch (const ResourceError& error) {
            EXPECT_STREQ(error.what(), "No resource!");
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "No settings. Please use skelder");
        EXPECT_EQ(boxes.boxes[0].caption, "Error");
        EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Error);
        // Here the failure arrives as a return value; the ResourceError does not leave the
        // function.
        EXPECT_FALSE(LoadStartupConfiguration());
    }
}
