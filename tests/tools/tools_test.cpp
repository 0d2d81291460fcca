// Round trips through skelder and pngpack on a real built program (resource-probe, which carries
// the default bundle and reads its resources as the launcher does), and their refusals.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "resources/BundleWriter.h"
#include "resources/PngPackFormat.h"
#include "resources/ResourceBundle.h"
#include "resources/ResourceTestSupport.h"
#include "resources/SettingsRecord.h"
#include "resources/UpdateChannelResource.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

// The paths come from macros the build defines as string literals, which QStringLiteral requires,
// so the tests run the built programs directly and search no PATH.
const QString kProbe = QStringLiteral(QUARNEL_RESOURCE_PROBE);
const QString kSkelder = QStringLiteral(QUARNEL_SKELDER);
const QString kPngpack = QStringLiteral(QUARNEL_PNGPACK);
const QString kFixtures = QStringLiteral(QUARNEL_FIXTURES);

// Fixture that gives each test its own temporary folder and its own copy of the probe, so a test
// may rewrite, brand or damage its launcher without touching the built program or another test.
class Tools : public ::testing::Test {
  protected:
    // GoogleTest skips the test body after a fatal failure here, so no test runs against a missing
    // launcher. QFile::copy carries the permissions over, which is what lets the copy be started
    // as a program.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        launcher = path("launcher");
        ASSERT_TRUE(QFile::copy(kProbe, launcher));
    }
    // Only joins the name to the temporary folder. Nothing is created, so a test can also use it
    // to name a file that must not exist.
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Neither runner judges the outcome: a non-zero exit comes back in the result, and the test
    // has to look at exitCode itself.
    RunResult skelder(const QStringList& arguments) { return run(kSkelder, arguments); }
    RunResult pngpack(const QStringList& arguments) { return run(kPngpack, arguments); }
    // The program is a parameter because the tests probe not just the launcher but also branded
    // and tampered copies of it.
    RunResult probe(const QString& program, const char* mode) {
        return run(program, {QString::fromLatin1(mode)});
    }

    // Deletes itself with all its contents when the fixture ends, so files written through path()
    // need no cleaning up.
    QTemporaryDir dir;
    QString launcher;
};

}  // namespace

TEST_F(Tools, BuiltProgramCarriesTheDefaultBundleButNoSettings) {
    const RunResult strings = probe(launcher, "strings");
    ASSERT_EQ(strings.exitCode, 0) << strings.err.toStdString();
    // One line per text, so 30 line ends mean 30 texts. That works only because the probe prints a
    // line break inside a text as a backslash and an n, as the check of text 113 below shows.
    EXPECT_EQ(strings.out.count(QLatin1Char('\n')), 30);
    EXPECT_TRUE(strings.out.contains("0: TrajanPro|Trajan Pro\n"));
    EXPECT_TRUE(strings.out.contains("4: Downloading \n"));
    // The accented letter shows that text outside ASCII survives the bundle and the probe's
    // output.
    EXPECT_TRUE(
        strings.out.contains(QString::fromUtf8("107: Todos los archivos están actualizados\n")));
    EXPECT_TRUE(strings.out.contains("113: FILE IN USE!\\n\\nYour game is running"));

    const RunResult fonts = probe(launcher, "fonts");
    EXPECT_EQ(fonts.exitCode, 0) << fonts.err.toStdString();
    // Text 0 above reads "TrajanPro|Trajan Pro": the resource name before the bar, the font family
    // after it. The probe has to arrive at that same family from the font data.
    EXPECT_EQ(fonts.out, "family Trajan Pro\n");

    const RunResult pack = probe(launcher, "pack");
    EXPECT_EQ(pack.exitCode, 0) << pack.err.toStdString();
    // Each line is a picture id and its size in pixels. Id -1 is the 32x24 background, the others
    // are button pictures.
    EXPECT_TRUE(pack.out.contains("-1 32x24\n"));
    EXPECT_TRUE(pack.out.contains("57 12x6\n"));
    EXPECT_TRUE(pack.out.contains("150 10x5\n"));

    // The settings record is the operator's: without it the launcher stops at once.
    const RunResult settings = probe(launcher, "settings");
    // All three parts matter: exit code 1, nothing on standard output, and the exact message on
    // standard error.
    EXPECT_EQ(settings.exitCode, 1);
    EXPECT_EQ(settings.out, "");
    EXPECT_EQ(settings.err, "Error: No settings. Please use skelder\n");
}

// skelder --channel makes a launcher follow a channel; --show names it, and a name that could
// not be a channel's folder on the server is refused.
TEST_F(Tools, SkelderSetsTheChannelTheLauncherFollows) {
    const QString beta = path("beta");
    // With -o the result goes to a new file, which then has a server but no channel yet. That
    // makes it the starting point for the "(the main list)" line below.
    RunResult result = skelder({launcher, "--server", "https://updates.example.org/game/",
                                "--game-exe", "game", "-o", beta});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    result = skelder({"--show", beta});
    EXPECT_TRUE(result.out.contains("\nchannel: (the main list)\n")) << result.out.toStdString();
    // No -o here, so the file is changed in place, and --channel is enough by itself once the
    // settings are there.
    ASSERT_EQ(skelder({beta, "--channel", "beta"}).exitCode, 0);
    result = skelder({"--show", beta});
    EXPECT_TRUE(result.out.contains("\nchannel: beta\n")) << result.out.toStdString();
    // Reads the channel through the library as well, so the test does not rest on skelder agreeing
    // with its own output.
    EXPECT_EQ(loadUpdateChannel(ResourceBundle::fromFile(beta)), "beta");
    // An upper-case letter, a path that climbs out of its folder, the word "main" and an empty
    // name are each refused.
    for (const char* bad : {"Beta", "../x", "main", ""}) {
        result = skelder({beta, "--channel", bad});
        EXPECT_NE(result.exitCode, 0) << bad;
    }
    // The four refused runs must have left the earlier channel in the file.
    EXPECT_EQ(loadUpdateChannel(ResourceBundle::fromFile(beta)), "beta");
}

TEST_F(Tools, SkelderWritesTheSettingsRecordTheLauncherReads) {
    const QString branded = path("branded");
    // Taken before skelder runs, as the reference for the comparison after it.
    const QByteArray original = readBytes(launcher);
    RunResult result =
        skelder({launcher, "--server", "https://updates.example.org/game/", "--game-exe",
                 "bin/game.x86_64", "--shortcut", "Play My Game", "-o", branded});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(readBytes(launcher), original) << "-o leaves the source alone";
    // The execute permission has to reach the new file, because the probe calls below start it as
    // a program.
    EXPECT_TRUE(QFileInfo(branded).isExecutable());

    result = probe(branded, "settings");
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The whole output is compared, so a changed order or an extra line fails too. The first,
    // sixth and seventh lines hold values that skelder fills in without an option on this command
    // line.
    EXPECT_EQ(result.out,
              "reservedText=skelder/1\n"
              "serverAddress=https://updates.example.org/game/\n"
              "shortcutName=Play My Game\n"
              "gameExecutable=bin/game.x86_64\n"
              "skipShortcut=false\n"
              "reservedFlag=false\n"
              "stamp=0\n");
    EXPECT_EQ(probe(branded, "fonts").exitCode, 0) << "the other resources are kept";

    result = skelder({"--show", branded});
    EXPECT_EQ(result.exitCode, 0);
    // The six fields of the record come first (further lines describe other resources).
    EXPECT_EQ(result.out.section(QLatin1Char('\n'), 0, 5) + QLatin1Char('\n'),
              "reservedText: skelder/1\n"
              "serverAddress: https://updates.example.org/game/\n"
              "shortcutName: Play My Game\n"
              "skipShortcut: 0 (desktop shortcut)\n"
              "reservedFlag: 0\n"
              "gameExecutable: bin/game.x86_64\n");

    // In place, twice: still one bundle, and --no-shortcut writes "1".
    const qint64 size = QFileInfo(branded).size();
    // The second round starts from a file that skelder has already rewritten in place, which is
    // where a bundle added behind the old one would begin to pile up.
    for (int i = 0; i < 2; ++i) {
        result = skelder(
            {branded, "--server", "http://127.0.0.1:8080/", "--game-exe", "game", "--no-shortcut"});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    // The new values are shorter: the address drops from 33 to 22 characters, the program from 15
    // to 4, and the shortcut name from 12 to none. Replacing the record therefore shrinks the
    // file, while appending a second bundle would make it grow.
    EXPECT_LT(QFileInfo(branded).size(), size);
    // The untouched launcher gives the expected base size. An old bundle left underneath the new
    // one would make the base of the rewritten file larger.
    EXPECT_EQ(ResourceBundle::fromFile(branded).baseSize(),
              ResourceBundle::fromFile(launcher).baseSize());
    result = probe(branded, "settings");
    // The earlier name "Play My Game" must be gone: the record is written anew from this command
    // line and not merged with the old one.
    EXPECT_TRUE(result.out.contains("shortcutName=\n"));
    EXPECT_TRUE(result.out.contains("skipShortcut=true\n"));
    EXPECT_TRUE(QFileInfo(branded).isExecutable());
}

TEST_F(Tools, SkelderRefusesBadInputAndLeavesTheLauncherAlone) {
    const QByteArray original = readBytes(launcher);
    // Valid JSON, but the value is a number where a text is expected, so the refusal has to come
    // from the type check and not from the parser.
    writeBytes(path("bad.json"), "{\"0\": 1}");
    writeBytes(path("notapack"), "these bytes are no image pack");
    writeBytes(path("font"), "font bytes");
    // Holds texts 0, 1 and 100 only. The expected message therefore starts its list of missing
    // texts at 2 and goes on from 14 to 101.
    writeBytes(path("few.json"), "{\"0\": \"A|B\", \"1\": \"x\", \"100\": \"A|B\"}");
    // Built by pngpack itself, so the pack is well formed and skelder can object only to its
    // contents. With just -1 and 50 inside, the missing pictures start at 51.
    ASSERT_EQ(pngpack({"build", path("few.pack"), "-1=" + kFixtures + "/background.png",
                       "50=" + kFixtures + "/english.png"})
                  .exitCode,
              0);
    // What is not a launcher: a text file, another program, a launcher's output over either.
    const QByteArray text = "just some text\n";
    writeBytes(path("notes.txt"), text);
    // A real executable without a launcher's bundle, so being a runnable program must not be
    // enough to be accepted.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/true"), path("true")));
    const QByteArray trueBytes = readBytes(path("true"));
    const QString ok = QStringLiteral("https://h.example/");
    // The message is a fragment that has to appear in the error output, not the full text.
    struct Case {
        QStringList arguments;
        std::string message;
    };
    // Each row pairs a command line with the reason expected for its refusal, so a refusal on
    // other grounds fails as well. Some rows differ by little: id 70000 is out of range, while
    // 64832 lies within 0 to 65535 but belongs to the settings record. The names "A" and "a" count
    // as the same name given twice.
    const std::vector<Case> cases = {
        {{launcher, "--server", "https://h.example/game", "--game-exe", "g"},
         "must end with \"/\""},
        {{launcher, "--server", "ftp://h.example/", "--game-exe", "g"}, "http:// or https://"},
        {{launcher, "--server", "https:///", "--game-exe", "g"}, "http:// or https://"},
        {{launcher, "--server", ok}, "both --server and --game-exe"},
        {{launcher, "--game-exe", "g", "--no-shortcut"}, "both --server and --game-exe"},
        {{launcher, "--server", ok, "--game-exe", "/usr/bin/g"}, "relative to the launcher"},
        {{launcher, "--server", ok, "--game-exe", ""}, "relative to the launcher"},
        {{launcher, "--server", ok, "--game-exe", "g", "--shortcut", "a/b"}, "without folders"},
        {{launcher, "--server", ok, "--game-exe", "g", "--shortcut", "S", "--no-shortcut"},
         "not both"},
        {{launcher, "--server", ok, "--server", ok, "--game-exe", "g"}, "given twice"},
        {{launcher, "--server", ok, "--game-exe", "g\nx"}, "control characters"},
        {{launcher, "--add", path("missing"), "--name", "X"}, "Cannot read"},
        {{launcher, "--add", path("font"), "--id", "70000"}, "from 0 to 65535"},
        {{launcher, "--add", path("font"), "--id", "64832"}, "settings record"},
        {{launcher, "--add", path("notapack"), "--id", "1"}, "not a valid image pack"},
        {{launcher, "--add", path("font")}, "--id N or --name NAME"},
        {{launcher, "--add", path("font"), "--size", "3"}, "--id N or --name NAME"},
        {{launcher, "--add", path("font"), "--name", "A", "--add", path("font"), "--name", "a"},
         "given twice"},
        {{launcher, "--strings", path("bad.json")}, "not a JSON string"},
        {{launcher, "--frobnicate"}, "Unknown option"},
        {{launcher}, "Nothing to write"},
        {{"--server", ok, "--game-exe", "g"}, "Name the launcher"},
        {{path("nonexistent"), "--server", ok, "--game-exe", "g"}, "not a readable file"},
        {{"--show", launcher, "extra"}, "takes only the launcher"},
        {{"--show", launcher}, "has no settings record"},
        {{launcher, "--add", path("few.pack"), "--id", "1"},
         "lacks pictures the window needs: 51, 52, 53, 54, 55, 56, 57, 150, 151"},
        {{launcher, "--strings", path("few.json")},
         "lacks texts the window needs: 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 101, 102"},
        {{path("notes.txt"), "--server", ok, "--game-exe", "g"}, "is not a Quarnel launcher"},
        {{launcher, "--title", "A\tB"}, "--title contains control characters"},
        {{launcher, "--title", " "}, "--title needs 1 to 1024 characters"},
        {{launcher, "--title", "A", "--title", "B"}, "--title is given twice"},
        {{launcher, "--website", "ftp://h.example/"}, "--website must be an http:// or https://"},
        {{launcher, "--community", "not an address"}, "--community must be an http"},
        {{path("true"), "--server", ok, "--game-exe", "g"}, "is not a Quarnel launcher"},
        {{launcher, "--server", ok, "--game-exe", "g", "-o", path("true")},
         "The output " + path("true").toStdString() + " is not a Quarnel launcher"},
    };
    // The rows share one launcher and EXPECT lets the loop go on after a failure. An unwanted
    // write shows up only in the byte comparisons after the loop, which do not tell which row
    // caused it.
    for (const Case& c : cases) {
        const RunResult result = skelder(c.arguments);
        EXPECT_NE(result.exitCode, 0) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains(QString::fromStdString(c.message)))
            << c.arguments.join(' ').toStdString() << "\n"
            << result.err.toStdString();
    }
    // Comparing all bytes also catches a partial write, on the launcher and on the two files that
    // are not launchers.
    EXPECT_EQ(readBytes(launcher), original);
    EXPECT_EQ(readBytes(path("notes.txt")), text);
    EXPECT_EQ(readBytes(path("true")), trueBytes);
}

TEST_F(Tools, PngpackAndSkelderRebrandTheImagePackAndFont) {
    const QString pack = path("pack.bin");
    // The remaining button pictures the window needs, from a list with absolute paths.
    QByteArray rest;
    // Fourteen ids. Together with -1 and 50 from the command line and 51 from extra-pictures.list
    // they make the 17 pictures counted further down. An id in two of these places would fail the
    // build, since pngpack refuses duplicates.
    for (int id : {52, 53, 54, 55, 56, 57, 150, 151, 152, 153, 154, 155, 156, 157}) {
        rest += QByteArray::number(id) + " = " + (kFixtures + "/english.png").toUtf8() + "\n";
    }
    writeBytes(path("rest.list"), rest);
    // The pictures are chosen to differ from the default pack: -1 becomes 10x5 instead of 32x24
    // and 50 becomes 32x24, so the old pack cannot pass for the new one.
    RunResult result = pngpack({"build", pack, "-1=" + kFixtures + "/spanish.png",
                                "50=" + kFixtures + "/background.png",
                                "@" + kFixtures + "/extra-pictures.list", "@" + path("rest.list")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    result = pngpack({"list", pack});
    EXPECT_EQ(result.exitCode, 0);
    // Picture -1 fills bytes 0 to 254 and picture 51 starts at 585, which leaves 330 bytes between
    // them for picture 50.
    EXPECT_TRUE(result.out.startsWith("-1 offset 0 255 bytes 10x5\n")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("\n51 offset 585 255 bytes 12x6\n"))
        << result.out.toStdString();

    result = pngpack({"extract", pack, "50", path("out.png")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Equal bytes, not just equal pixels: the pack keeps the PNG file as it was and does not
    // encode it again.
    EXPECT_EQ(readBytes(path("out.png")), readBytes(kFixtures + "/background.png"));
    EXPECT_NE(pngpack({"extract", pack, "99", path("none.png")}).exitCode, 0);

    // The part before the bar must match the name given with --name Brand below, because it is how
    // the texts point at the font resource.
    QStringList texts = {QStringLiteral("\"0\": \"Brand|Trajan Pro\""),
                         QStringLiteral("\"100\": \"Brand|Trajan Pro\"")};
    // Adds 1 to 14 and 101 to 114, which with 0 and 100 gives a full set of 30 texts; skelder
    // refuses a table with gaps. arg() fills both %1 places of a text with the same number.
    for (int id = 1; id <= 14; ++id) {
        texts << QStringLiteral("\"%1\": \"Text %1\"").arg(id)
              << QStringLiteral("\"%1\": \"Texto %1\"").arg(id + 100);
    }
    writeBytes(path("strings.json"), "{" + texts.join(QStringLiteral(", ")).toUtf8() + "}");
    // One run replaces the pack, adds a font and replaces the texts. Each --id or --name belongs
    // to the --add before it, and no server settings are needed for this.
    result =
        skelder({launcher, "--add", pack, "--id", "1", "--add", QStringLiteral(QUARNEL_FONT_FILE),
                 "--name", "Brand", "--strings", path("strings.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    result = probe(launcher, "pack");
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out.count(QLatin1Char('\n')), 17);
    // The probe prints these ids from high to low, ending with 51, 50 and -1, whereas pngpack list
    // above starts with -1.
    EXPECT_TRUE(result.out.endsWith("51 12x6\n50 32x24\n-1 10x5\n")) << result.out.toStdString();
    const QString strings = probe(launcher, "strings").out;
    EXPECT_TRUE(strings.startsWith("0: Brand|Trajan Pro\n1: Text 1\n")) << strings.toStdString();
    EXPECT_TRUE(strings.contains("\n100: Brand|Trajan Pro\n101: Texto 101\n"))
        << strings.toStdString();
    // Brand holds the same font file, so the family stays "Trajan Pro" although the resource name
    // has changed.
    EXPECT_EQ(probe(launcher, "fonts").out, "family Trajan Pro\n");

    result = skelder({"--list", launcher});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains("name Brand: "));
    EXPECT_TRUE(result.out.contains("name TrajanPro: ")) << "resources not replaced are kept";
}

TEST_F(Tools, PngpackRefusesWhatWouldMakeABrokenPack) {
    // The first 100 bytes keep the PNG signature but lose the end of the picture, so looking at
    // the start of the file is not enough to refuse it.
    writeBytes(path("truncated.png"), readBytes(kFixtures + "/english.png").left(100));
    // In order: an id given twice, a cut-off picture, an id that is no number, an absent file, no
    // pictures at all, a list of something that is no pack, and an unknown command.
    const std::vector<QStringList> cases = {
        {"build", path("p"), "1=" + kFixtures + "/english.png", "1=" + kFixtures + "/spanish.png"},
        {"build", path("p"), "1=" + path("truncated.png")},
        {"build", path("p"), "x=" + kFixtures + "/english.png"},
        {"build", path("p"), "1=" + path("absent.png")},
        {"build", path("p")},
        {"list", kFixtures + "/english.png"},
        {"frobnicate"},
    };
    for (const QStringList& arguments : cases) {
        const RunResult result = pngpack(arguments);
        EXPECT_NE(result.exitCode, 0) << arguments.join(' ').toStdString();
        // A refusal must also say something; the wording is left open here.
        EXPECT_FALSE(result.err.isEmpty());
    }
    // Five of the rows name this file as their output. It must not exist even when the first of
    // two pictures was fine, so nothing may be written before the whole input has been accepted.
    EXPECT_FALSE(QFile::exists(path("p")));
}

TEST_F(Tools, DamagedResourcesEndTheLauncherWithExitCode1) {
    // Starts from a launcher with valid settings, so that the failures below come from the damage
    // and not from a record that was never there.
    ASSERT_EQ(skelder({launcher, "--server", "https://h.example/", "--game-exe", "g"}).exitCode, 0);

    // A pack whose stored bytes fail the digest check, put in by hand (skelder refuses it).
    QByteArray pack = buildPngPack({{-1, readBytes(kFixtures + "/english.png")}});
    // XOR with one bit is certain to change the byte, whatever its value, and leaves the length of
    // the pack as it was.
    pack[30] = static_cast<char>(pack[30] ^ 0x04);
    const QString tampered = path("tampered");
    writeBundle(launcher, tampered, {BundleResource::withId(1, pack)});
    // The tampered file is run next, so it gets the launcher's execute permission.
    QFile::setPermissions(tampered, QFile::permissions(launcher));
    RunResult result = probe(tampered, "pack");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "") << "a damaged pack ends the launcher without a message";

    // A flipped byte inside the settings record: treated like a missing record.
    QByteArray file = readBytes(launcher);
    // Looks the record up by its id to learn where it lies. The entry's offset counts from the
    // start of the file, so it can index the bytes read above directly.
    const ResourceBundle bundle = ResourceBundle::fromFile(launcher);
    const ResourceEntry* record = bundle.find(kSettingsResourceId);
    // A fatal check, because the next statement dereferences the pointer.
    ASSERT_NE(record, nullptr);
    file[record->offset + 3] = static_cast<char>(file[record->offset + 3] ^ 0x01);
    // Overwrites the file that was made runnable above, so the permission is not set again.
    writeBytes(tampered, file);
    result = probe(tampered, "settings");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Error: No settings. Please use skelder\n");

    // A truncated file has no bundle at all.
    writeBytes(tampered, readBytes(launcher).chopped(7));
    // Losing the last seven bytes costs the launcher its settings and its pictures alike, so both
    // modes have to fail.
    result = probe(tampered, "settings");
    EXPECT_EQ(result.exitCode, 1);
    result = probe(tampered, "pack");
    EXPECT_EQ(result.exitCode, 1);
}

TEST_F(Tools, SkelderExtractsEveryResourceAndPngpackReadsTheLaunchersPack) {
    // The image pack: as stored, and read in place by pngpack.
    RunResult result = skelder({launcher, "--extract", "1", "-o", path("pack.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const RunResult fromFile = pngpack({"list", path("pack.bin")});
    const RunResult fromLauncher = pngpack({"list", launcher});
    ASSERT_EQ(fromLauncher.exitCode, 0) << fromLauncher.err.toStdString();
    // The same listing from both sources, offsets included: they count from the start of the pack,
    // not of the launcher, which is why -1 is at offset 0 in either.
    EXPECT_EQ(fromLauncher.out, fromFile.out);
    EXPECT_TRUE(fromLauncher.out.startsWith("-1 offset 0 ")) << fromLauncher.out.toStdString();
    ASSERT_EQ(pngpack({"extract", launcher, "50", path("50.png")}).exitCode, 0);
    EXPECT_EQ(readBytes(path("50.png")), readBytes(kFixtures + "/english.png"));

    // A named resource, byte for byte.
    result = skelder({launcher, "--extract", "trajanpro", "-o", path("font.otf")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(readBytes(path("font.otf")), readBytes(QStringLiteral(QUARNEL_FONT_FILE)));

    // The texts as JSON, edited and put back.
    result = skelder({launcher, "--extract", "string-table", "-o", path("texts.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    QByteArray json = readBytes(path("texts.json"));
    // Without this check a missing text would make replace() do nothing, and the failure would
    // appear only later and further from its cause.
    ASSERT_TRUE(json.contains("\"4\": \"Downloading \"")) << json.toStdString();
    // The new text contains quotation marks, escaped in the JSON, to show that they come back
    // unescaped in the launcher's texts.
    json.replace("\"4\": \"Downloading \"", "\"4\": \"Fetching \\\"new\\\" files \"");
    writeBytes(path("texts.json"), json);
    result = skelder({launcher, "--strings", path("texts.json")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString strings = probe(launcher, "strings").out;
    EXPECT_TRUE(strings.contains("\n4: Fetching \"new\" files \n")) << strings.toStdString();
    // The line breaks in text 113 must survive the trip out to JSON and back.
    EXPECT_TRUE(strings.contains("\n113: FILE IN USE!\\n\\nYour game is running"));

    struct Case {
        QStringList arguments;
        int exitCode;
        std::string message;
    };
    // The exit codes differ by kind: 2 for a command line that is incomplete or contradictory, 1
    // when the request is understood but cannot be carried out, as with an unknown resource or the
    // launcher as its own output.
    const std::vector<Case> cases = {
        {{launcher, "--extract", "4242", "-o", path("x")}, 1, "has no resource 4242"},
        {{launcher, "--extract", "NoSuchName", "-o", path("x")}, 1, "resource named NoSuchName"},
        {{launcher, "--extract", "1"}, 2, "--extract needs -o FILE"},
        {{launcher, "--extract", "1", "-o", launcher}, 1, "another file than the launcher"},
        {{launcher, "--extract", "1", "-o", path("x"), "--add", path("font.otf"), "--name", "F"},
         2,
         "only reads"},
    };
    // Taken only now because the --strings run above changed the launcher on purpose.
    const QByteArray before = readBytes(launcher);
    for (const Case& c : cases) {
        result = skelder(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains(QString::fromStdString(c.message)))
            << result.err.toStdString();
    }
    // Neither the failed lookups nor the rejected command line may leave an empty output file
    // behind.
    EXPECT_FALSE(QFile::exists(path("x")));
    EXPECT_EQ(readBytes(launcher), before);
}
