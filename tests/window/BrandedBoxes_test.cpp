// The boxes of a rebranded launcher and of a player of the second language, in the real windows
// (offscreen) against a loopback server: the application's own boxes carry the branded title,
// captions of their own stay, and every word of ours comes in the player's language.
#include <gtest/gtest.h>

#include <QLabel>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/EngineHarness.h"
#include "support/FaultServer.h"
#include "support/MountedTmpfs.h"
#include "ui/TImgBtn.h"
#include "window/LauncherFixture.h"

// Served files name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

const std::string brand = "Night Watch";

bool isList(const HttpRequest& request) {
    return request.target.ends_with("/files.xml");
}

// A launcher branded with skelder --title, against `server`, with its first job done.
struct BrandedLauncher {
    BrandedLauncher(const std::string& server, std::vector<std::string> moreSkelder = {}) {
        LauncherSettings settings;
        settings.server = server;
        settings.gameExe = "Game/not-installed-yet";
        settings.extraSkelder = {"--title", brand};
        settings.extraSkelder.insert(settings.extraSkelder.end(), moreSkelder.begin(),
                                     moreSkelder.end());
        launcher = std::make_unique<LauncherFixture>(settings);
        launcher->createWindows();
        if (launcher->foreground() != nullptr) {
            launcher->waitForJob();
        }
    }
    std::unique_ptr<LauncherFixture> launcher;
};

void expectNoUnbrandedWord(const RecordingMessageBoxes& boxes) {
    for (const Box& box : boxes.boxes) {
        EXPECT_FALSE(box.caption.contains(QLatin1String("Quarnel"))) << boxes.dump();
        EXPECT_FALSE(box.text.contains(QLatin1String("Quarnel"))) << boxes.dump();
    }
}

TEST(BrandedLauncher, TheApplicationsBoxesCarryItsTitleAndNeverTheUnbrandedOne) {
    TempDir dir("quarnel-branded-server");
    writeServerFolder(dir.path(), {{.path = "data\\notes.txt", .content = "notes\n"}});
    // The list's own entry carries a hash that is no hash: the job ends on its fixed message.
    bool malformed = true;
    FaultServer server([&](const HttpRequest& request) {
        if (isList(request) && malformed) {
            return Reply::ok(
                "<files><file path=\"data\\notes.txt\" hash=\"xyz\" size=\"6\"/>"
                "</files>");
        }
        return serveFolder(dir.path(), request);
    });
    BrandedLauncher branded(server.baseUrl());
    LauncherFixture& launcher = *branded.launcher;
    ASSERT_NE(launcher.foreground(), nullptr) << launcher.boxes.dump();
    TMainForm& fg = *launcher.foreground();
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u) << launcher.boxes.dump();
    EXPECT_EQ(launcher.boxes.boxes[0].caption.toStdString(), brand);
    EXPECT_EQ(launcher.boxes.boxes[0].text, QStringLiteral("Invalid hash: xyz"));

    // The window's own box: Play without the game.
    fg.StartBtnClick();
    ASSERT_EQ(launcher.boxes.boxes.size(), 2u) << launcher.boxes.dump();
    EXPECT_EQ(launcher.boxes.boxes[1].caption.toStdString(), brand);
    EXPECT_TRUE(launcher.boxes.boxes[1].text.startsWith("The game was not found: "));

    // A caption of its own stays: the XML error box of a list that is not XML.
    malformed = false;
    writeFileBytes(dir / "files.xml", "<files><file path=");
    fg.FullCheckBtnClick();
    launcher.waitForJob();
    ASSERT_EQ(launcher.boxes.boxes.size(), 3u) << launcher.boxes.dump();
    EXPECT_EQ(launcher.boxes.boxes[2].caption, QStringLiteral("Error in XML file!"));
    expectNoUnbrandedWord(launcher.boxes);
}

TEST(BrandedLauncher, ASpanishPlayersBoxesAreInSpanish) {
    // A launcher that carries an operator's key, against a server without signatures: every list
    // is refused. The player switches to the second language and asks for a full check.
    TempDir dir("quarnel-branded-server");
    writeServerFolder(dir.path(), {{.path = "data\\notes.txt", .content = "notes\n"}});
    const fs::path key = dir / "public.key";
    writeFileBytes(key, "ed25519 AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n");
    FaultServer server(
        [&](const HttpRequest& request) { return serveFolder(dir.path(), request); });
    BrandedLauncher branded(server.baseUrl(), {"--public-key", key.string()});
    LauncherFixture& launcher = *branded.launcher;
    ASSERT_NE(launcher.foreground(), nullptr) << launcher.boxes.dump();
    TMainForm& fg = *launcher.foreground();
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u) << launcher.boxes.dump();
    EXPECT_TRUE(launcher.boxes.boxes[0].text.startsWith("The update list is not signed"));

    fg.secondlangBtnClick();
    ASSERT_EQ(fg.languageBase(), 100);
    fg.FullCheckBtnClick();
    launcher.waitForJob();
    fg.StartBtnClick();
    ASSERT_EQ(launcher.boxes.boxes.size(), 3u) << launcher.boxes.dump();
    EXPECT_EQ(launcher.boxes.boxes[1].caption, QStringLiteral("Unable to download..."));
    EXPECT_EQ(launcher.boxes.boxes[1].text,
              QString::fromUtf8("La lista de actualizaci\u00f3n no est\u00e1 firmada con la clave "
                                "del juego (no hay archivo de firma). No se actualiz\u00f3 nada."));
    EXPECT_EQ(launcher.boxes.boxes[2].caption.toStdString(), brand);
    EXPECT_TRUE(launcher.boxes.boxes[2].text.startsWith(QString::fromUtf8("No se encontr\u00f3")))
        << launcher.boxes.dump();
    expectNoUnbrandedWord(launcher.boxes);
}

// Noise that bzip2 cannot shrink: larger than the small tmpfs below.
std::string noiseContent(std::size_t size) {
    std::string content(size, '\0');
    unsigned state = 2027;
    for (char& c : content) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return content;
}

TEST(BrandedLauncher, ASpanishPlayerIsToldOfAFullDiskAndADamagedEntryInSpanish) {
    // The first list is refused (English still); the player switches to the second language and
    // asks for a full check twice: once with the data folder on a small, full tmpfs, once with a
    // bit of the batch's large entry flipped. Each time the fetch stops on this side; the boxes
    // name the file in Spanish, and none blames the disk with libcurl's words for the write the
    // engine itself stopped.
    TempDir dir("quarnel-branded-server");
    writeServerFolder(dir.path(), {{.path = "data\\big.dat", .content = noiseContent(400000)},
                                   {.path = "data\\notes.txt", .content = "notes\n"}});
    bool down = true;
    bool damaged = false;
    FaultServer server([&](const HttpRequest& request) {
        if (down) {
            return Reply::http(503, "down\n");
        }
        Reply reply = serveFolder(dir.path(), request);
        if (damaged && request.method == "POST") {
            std::string body = reply.body();
            body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x10);
            return Reply::ok(std::move(body));
        }
        return reply;
    });
    BrandedLauncher branded(server.baseUrl());
    LauncherFixture& launcher = *branded.launcher;
    ASSERT_NE(launcher.foreground(), nullptr) << launcher.boxes.dump();
    TMainForm& fg = *launcher.foreground();
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u) << launcher.boxes.dump();
    fg.secondlangBtnClick();
    ASSERT_EQ(fg.languageBase(), 100);
    down = false;

    const auto boxesOf = [&](std::size_t from) {
        std::vector<std::pair<QString, QString>> shown;
        for (std::size_t i = from; i < launcher.boxes.boxes.size(); ++i) {
            shown.emplace_back(launcher.boxes.boxes[i].caption, launcher.boxes.boxes[i].text);
        }
        return shown;
    };
    const QString unable = QStringLiteral("Unable to download...");
    const QString big = QStringLiteral("data\\big.dat");
    {
        const fs::path data = launcher.folder() / "data";
        fs::create_directories(data);
        const MountedTmpfs small(data, "size=65536");
        if (small.error != 0) {
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(small.error)
                         << "); the disk-full case needs one";
        }
        const std::size_t from = launcher.boxes.boxes.size();
        fg.FullCheckBtnClick();
        launcher.waitForJob();
        const std::vector<std::pair<QString, QString>> expected = {
            {unable, QString::fromUtf8("El disco est\u00e1 lleno: no se pudo escribir "
                                       "data\\big.dat. Libere espacio e int\u00e9ntelo de "
                                       "nuevo.")},
            {unable, big}};
        EXPECT_EQ(boxesOf(from), expected) << launcher.boxes.dump();
    }

    damaged = true;
    const std::size_t from = launcher.boxes.boxes.size();
    fg.FullCheckBtnClick();
    launcher.waitForJob();
    const auto shown = boxesOf(from);
    ASSERT_EQ(shown.size(), 2u) << launcher.boxes.dump();
    // The decoder's own box (its caption the error number, its text the data), then the file.
    EXPECT_EQ(shown[0].first, QStringLiteral("BZ_Error: -4")) << launcher.boxes.dump();
    EXPECT_EQ(shown[1], std::make_pair(unable, big)) << launcher.boxes.dump();
    for (const Box& box : launcher.boxes.boxes) {
        EXPECT_FALSE(box.text.contains(QLatin1String("Failure writing")) ||
                     box.text.contains(QLatin1String("Failed writing")))
            << launcher.boxes.dump();
    }
    expectNoUnbrandedWord(launcher.boxes);
}

}  // namespace
}  // namespace quarnel::test
