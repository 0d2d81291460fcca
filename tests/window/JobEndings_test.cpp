// Every way the launcher's first job can end, run in the real windows (offscreen) against a
// loopback server that faults one request: what the player is left with afterwards. Play and
// Full Check, both bars, the status line, the boxes shown (in order) and whether the launcher
// ended. One row per ending; a box text is written once in its row.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QLabel>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/EngineHarness.h"
#include "engine/disk/GameDirectory.h"
#include "support/FaultServer.h"
#include "support/FreePort.h"
#include "support/MountedTmpfs.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "window/LauncherFixture.h"

// Rows and served files name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

// The folder the game's data lands in, inside the launcher's folder.
constexpr const char* kDataFolder = "data";

// Where both bars are left: full (1 of 1, as after any finished or failed list), or wherever the
// job stopped (the launcher ends; the byte counts are the data's, not the ending's).
enum class Bars { Full, Stopped };

struct ShownBox {
    std::string caption;
    // "{server}" stands for the launcher's server address, "{*}" for any text (a port number,
    // libcurl's wording of a refused connection).
    std::string text;
};

// What one ending sets up in the launcher's folder before the launcher starts; kept for the test.
struct Preparation {
    fs::path folder;
    std::unique_ptr<MountedTmpfs> mount;
    std::string skip;  // non-empty: the machine cannot give this ending, and why
};

struct Ending {
    const char* name;
    // Answers a request; `dir` holds the published files.
    std::function<Reply(const fs::path& dir, const HttpRequest&)> answer;
    // Extra preparation of the launcher's folder before the windows are created.
    std::function<void(Preparation&)> prepare;
    bool unreachable = false;  // the launcher's address names a port where nothing listens
    bool signedLauncher = false;
    bool forgedFile = false;  // a game file is served with bytes its digest does not describe
    bool selfUpdate = false;  // the list offers a new launcher, whose download fails its digest
    bool cancel = false;      // Cancel is pressed once the status line reads `status`

    // What the player is left with.
    bool play;
    bool fullCheck;
    Bars bars;
    std::string status;
    std::vector<ShownBox> boxes;
    std::vector<int> exits;
    int terminations;
};

std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << e.name;
}

bool isBatch(const HttpRequest& request) {
    return request.method == "POST";
}

bool isList(const HttpRequest& request) {
    return request.target.ends_with("/files.xml");
}

Reply served(const fs::path& dir, const HttpRequest& request) {
    return serveFolder(dir, request);
}

// The job's temporary files anywhere under `folder`.
std::vector<fs::path> temporaryFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (GameDirectory::isTempName(entry.path().filename().string())) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Whether `text` is `pattern`, where "{*}" in the pattern matches any run of characters.
bool matchesPattern(const std::string& pattern, const std::string& text) {
    const std::string any = "{*}";
    std::size_t at = 0;
    std::size_t from = 0;
    for (std::size_t star; (star = pattern.find(any, from)) != std::string::npos;
         from = star + any.size()) {
        const std::string part = pattern.substr(from, star - from);
        const std::size_t found =
            from == 0 ? (text.compare(0, part.size(), part) == 0 ? 0 : std::string::npos)
                      : text.find(part, at);
        if (found == std::string::npos) {
            return false;
        }
        at = found + part.size();
    }
    const std::string last = pattern.substr(from);
    if (from == 0) {
        return text == last;
    }
    return text.size() >= at + last.size() &&
           text.compare(text.size() - last.size(), last.size(), last) == 0;
}

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        at += value.size();
    }
    return text;
}

// The published game: a large file (bigger than the small tmpfs of the disk-full row) and two
// small ones, all under kDataFolder.
const std::string kBigContent = [] {
    std::string content(400000, '\0');
    unsigned state = 12345;
    for (char& c : content) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return content;
}();

std::vector<ServedFile> publishedFiles(bool forged) {
    std::vector<ServedFile> files = {
        {.path = "data\\big.dat", .content = kBigContent},
        {.path = "data\\notes.txt", .content = "notes\n"},
        {.path = "data\\keys.cfg", .content = "jump=space\n"},
    };
    if (forged) {
        files[1].servedContent = "forged notes\n";
    }
    return files;
}

const std::vector<Ending>& endings() {
    // Today's texts; where the failure texts change, each row's box text is the one line to edit.
    const std::string unable = "Unable to download...";
    static const std::vector<Ending> table = {
        // A failed list download (no server, an error page, a list that is not XML, a refused
        // signature) leaves the window usable: nothing was changed and the game can be played.
        {.name = "ListUnreachable",
         .answer = served,
         .unreachable = true,
         .play = true,
         .fullCheck = true,
         .bars = Bars::Full,
         .status = "Could not update files",
         .boxes = {{unable,
                    "The update server could not be reached ({*}). Check your internet "
                    "connection or try again later; the game can be started as it is."}},
         .exits = {},
         .terminations = 0},
        {.name = "ListHttpError",
         .answer =
             [](const fs::path& dir, const HttpRequest& request) {
                 return isList(request)
                            ? Reply::http(503, "<html><body>Down for maintenance</body></html>\n")
                            : served(dir, request);
             },
         .play = true,
         .fullCheck = true,
         .bars = Bars::Full,
         .status = "Could not update files",
         .boxes = {{unable,
                    "The update server answered HTTP 503 Service Unavailable instead of "
                    "sending the update list. It may be busy or down for maintenance: try again "
                    "later; the game can be started as it is."}},
         .exits = {},
         .terminations = 0},
        {.name = "ListNotXml",
         .answer =
             [](const fs::path& dir, const HttpRequest& request) {
                 return isList(request) ? Reply::ok("<files><file path=\"a\" hash=")
                                        : served(dir, request);
             },
         .play = true,
         .fullCheck = true,
         .bars = Bars::Full,
         .status = "",
         .boxes = {{"Error in XML file!", "Error parsing element attribute"}},
         .exits = {},
         .terminations = 0},
        {.name = "SignatureRefused",
         .answer = served,
         .signedLauncher = true,
         .play = true,
         .fullCheck = true,
         .bars = Bars::Full,
         .status = "Could not update files",
         .boxes = {{unable,
                    "The update list is not signed by the game's key (no signature "
                    "file). Nothing was updated."}},
         .exits = {},
         .terminations = 0},
        // A file whose download fails its digest is reported and left as it was; the others are
        // updated and the game can be played.
        {.name = "DigestMismatch",
         .answer = served,
         .forgedFile = true,
         .play = true,
         .fullCheck = true,
         .bars = Bars::Full,
         .status = "You may start the game",
         .boxes = {{"data\\notes.txt", "Hashes mismatch!"}},
         .exits = {},
         .terminations = 0},
        // A failed fetch shows its box and ends the launcher.
        {.name = "BatchCutShort",
         .answer =
             [](const fs::path& dir, const HttpRequest& request) {
                 Reply reply = served(dir, request);
                 if (isBatch(request)) {
                     reply.after(reply.body().size() / 2, Fault::Close);
                 }
                 return reply;
             },
         .play = false,
         .fullCheck = false,
         .bars = Bars::Stopped,
         .status = "Could not update files",
         .boxes = {{unable,
                    "The download of data\\big.dat broke off (transfer closed with 196029 bytes "
                    "remaining to read). Try again later."}},
         .exits = {0},
         .terminations = 0},
        {.name = "DiskFull",
         .answer = served,
         .prepare =
             [](Preparation& setup) {
                 // The folder's own file system has room, so the check before the fetch passes;
                 // the data folder's small tmpfs fills up while the large file is written.
                 setup.mount =
                     std::make_unique<MountedTmpfs>(setup.folder / kDataFolder, "size=65536", 0);
                 if (setup.mount->error != 0) {
                     setup.skip = std::string("a small tmpfs cannot be mounted here (") +
                                  std::strerror(setup.mount->error) +
                                  "); the disk-full row needs one";
                 }
             },
         .play = false,
         .fullCheck = false,
         .bars = Bars::Stopped,
         .status = "Could not update files",
         .boxes = {{unable,
                    "The disk is full: data\\big.dat could not be written. Free some "
                    "space and try again."},
                   // The failure that ends the step names the file, never libcurl's words
                   // for the write the engine itself stopped.
                   {unable, "data\\big.dat"}},
         .exits = {0},
         .terminations = 0},
        {.name = "BatchEntryDamaged",
         .answer =
             [](const fs::path& dir, const HttpRequest& request) {
                 Reply reply = served(dir, request);
                 if (!isBatch(request)) {
                     return reply;
                 }
                 // A bit flipped inside the large entry's stream.
                 std::string body = reply.body();
                 body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x10);
                 return Reply::ok(std::move(body));
             },
         .play = false,
         .fullCheck = false,
         .bars = Bars::Stopped,
         .status = "Could not update files",
         // The decoder's box (its number as caption, the data as text), then the file; no
         // libcurl words for the transfer the engine stopped.
         .boxes = {{"BZ_Error: -4", "{*}"}, {unable, "data\\big.dat"}},
         .exits = {0},
         .terminations = 0},
        {.name = "FolderNotWritable",
         .answer = served,
         .prepare =
             [](Preparation& setup) {
                 // Root writes through any mode bits; a read-only file system stops it.
                 setup.mount = std::make_unique<MountedTmpfs>(setup.folder / kDataFolder,
                                                              "size=65536", MS_RDONLY);
                 if (setup.mount->error != 0) {
                     setup.skip = std::string("a read-only tmpfs cannot be mounted here (") +
                                  std::strerror(setup.mount->error) +
                                  "); the not-writable row needs one";
                 }
             },
         .play = false,
         .fullCheck = false,
         .bars = Bars::Stopped,
         .status = "Could not update files",
         .boxes = {{unable,
                    "The game folder is not writable: data\\big.dat could not be written "
                    "(Read-only file system). Check the folder's permissions."},
                   {unable, "data\\big.dat"}},
         .exits = {0},
         .terminations = 0},
        // The launcher stays as it is and usable; the game files were not fetched.
        {.name = "LauncherUpdateFailed",
         .answer = served,
         .selfUpdate = true,
         .play = true,
         .fullCheck = true,
         .bars = Bars::Full,
         .status = "Could not update files",
         .boxes = {{"quarnel-launcher", "Hashes mismatch!"}, {unable, "quarnel-launcher"}},
         .exits = {},
         .terminations = 0},
        // Cancel while the batch is under way: the job stops, then the launcher ends at once.
        {.name = "Cancel",
         .answer =
             [](const fs::path& dir, const HttpRequest& request) {
                 Reply reply = served(dir, request);
                 if (isBatch(request)) {
                     reply.after(reply.body().size() / 2, Fault::StallForever);
                 }
                 return reply;
             },
         .cancel = true,
         .play = true,
         .fullCheck = true,
         .bars = Bars::Stopped,
         .status = "Downloading data\\big.dat",
         .boxes = {},
         .exits = {0},
         .terminations = 0},
    };
    return table;
}

class JobEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(JobEnding, LeavesTheWindowAsTheRowSays) {
    const Ending& row = GetParam();
    TempDir serverDir("quarnel-endings-server");
    ServedFile self{.path = "quarnel-launcher",
                    .content = "a newer launcher",
                    .servedContent = "a forged launcher"};
    writeServerFolder(serverDir.path(), publishedFiles(row.forgedFile),
                      row.selfUpdate ? &self : nullptr);
    FaultServer server([&, dir = serverDir.path()](const HttpRequest& request) {
        return row.answer(dir, request);
    });

    LauncherSettings settings;
    settings.server = row.unreachable
                          ? "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/"
                          : server.baseUrl();
    if (row.signedLauncher) {
        // A launcher that carries an operator's key: the unsigned list is refused.
        const fs::path key = serverDir / "public.key";
        writeFileBytes(key, "ed25519 AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n");
        settings.extraSkelder = {"--public-key", key.string()};
    }
    LauncherFixture launcher(settings);
    Preparation setup{.folder = launcher.folder()};
    if (row.prepare) {
        row.prepare(setup);
        if (!setup.skip.empty()) {
            GTEST_SKIP() << setup.skip;
        }
    }
    launcher.createWindows();
    ASSERT_NE(launcher.foreground(), nullptr) << launcher.boxes.dump();
    TMainForm& fg = *launcher.foreground();
    if (row.cancel) {
        // Pressed once the window shows the large file under way (the answer stalls inside it).
        ASSERT_TRUE(processEventsUntil([&] {
            return fg.lblStatus->text().toStdString() == row.status;
        })) << fg.lblStatus->text().toStdString();
        // The half-received file's temporary file, which Cancel must take away.
        ASSERT_EQ(temporaryFiles(launcher.folder()).size(), 1u);
        QTest::mouseClick(fg.CancelBtn, Qt::LeftButton, {}, QPoint(30, 12));
    }
    launcher.waitForJob();
    QCoreApplication::processEvents();

    SCOPED_TRACE(launcher.boxes.dump());
    EXPECT_EQ(fg.StartBtn->Enabled(), row.play);
    EXPECT_EQ(fg.FullCheckBtn->Enabled(), row.fullCheck);
    for (const TALProgressBar* bar : {fg.file_progress, fg.total_progress}) {
        if (row.bars == Bars::Full) {
            EXPECT_EQ(bar->Position(), 1) << bar->objectName().toStdString();
            EXPECT_EQ(bar->Max(), 1) << bar->objectName().toStdString();
        } else {
            EXPECT_GT(bar->Max(), 0) << bar->objectName().toStdString();
            EXPECT_LE(bar->Position(), bar->Max()) << bar->objectName().toStdString();
        }
    }
    EXPECT_EQ(fg.lblStatus->text().toStdString(), row.status);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const Box& box : launcher.boxes.boxes) {
        shown.emplace_back(box.caption.toStdString(), box.text.toStdString());
    }
    ASSERT_EQ(shown.size(), row.boxes.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ShownBox& box = row.boxes[i];
        EXPECT_EQ(shown[i].first, box.caption) << "box " << i;
        const std::string pattern = replaced(box.text, "{server}", settings.server);
        EXPECT_TRUE(matchesPattern(pattern, shown[i].second))
            << "box " << i << ": \"" << shown[i].second << "\" is not \"" << pattern << "\"";
    }
    EXPECT_EQ(launcher.process.exits, row.exits);
    EXPECT_EQ(launcher.process.terminations.load(), row.terminations);
    // No dead end, whatever a row says: a launcher that goes on leaves Play and Full Check usable.
    EXPECT_TRUE(!launcher.process.exits.empty() || launcher.process.terminations.load() > 0 ||
                (fg.StartBtn->Enabled() && fg.FullCheckBtn->Enabled()))
        << "the window is left unusable";

    // Whatever the ending, no file is left half-written or with bytes its digest does not
    // describe, and no temporary file stays behind.
    const fs::path data = launcher.folder() / kDataFolder;
    for (const ServedFile& file : publishedFiles(false)) {
        const fs::path path = data / file.path.substr(file.path.find('\\') + 1);
        if (fs::exists(path)) {
            EXPECT_TRUE(readFileBytes(path) == file.content) << path << " holds other bytes";
        }
    }
    EXPECT_EQ(temporaryFiles(launcher.folder()), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, JobEnding, ::testing::ValuesIn(endings()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::test
