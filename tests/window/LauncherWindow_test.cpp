// The launcher's two windows as a player gets them: the built launcher's own bundle, settings
// written by skelder, a real update job against PHP's built-in server, on the offscreen platform.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <random>

#include "engine/disk/GameDirectory.h"
#include "engine/job/TDownloaderThread.h"
#include "resources/AppSettings.h"
#include "resources/LoadStr.h"
#include "resources/StringTable.h"
#include "support/FaultServer.h"
#include "ui/LinkAddresses.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "ui/WindowDisplay.h"
#include "window/LauncherFixture.h"

namespace quarnel::test {
namespace {

// QImage's comparison treats pictures of different formats as unequal even when they look the
// same, so both sides of a comparison are brought to this one format first.
QImage argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Takes the expected picture from the same pack the form draws from, so the tests check which id
// was chosen and not what the artwork looks like. Id -1 is the background; button pictures start
// at 50 for English and at 150 for Spanish.
QImage packPicture(const TMainForm& form, int id) {
    QImage picture;
    form.imagePack().GetImage(id, picture);
    return argb(picture);
}

// A point of `control` in window coordinates.
QPoint at(const QWidget* control, QPoint inside) {
    // geometry() is relative to the parent, so the result is a window coordinate for direct
    // children of the form.
    return control->geometry().topLeft() + inside;
}

// The game is published once and shared by the suite, while a test gets its own launcher in a
// fresh folder. A first job therefore has the whole game to download, whatever earlier tests did.
// Tests must leave the published folder as it is, because later ones compare against it.
class ShippedLauncher : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { game_ = std::make_unique<PublishedGame>(); }
    static void TearDownTestSuite() { game_.reset(); }

    // Starts the launcher against the published game and waits for its first job.
    LauncherFixture& start(LauncherSettings settings = {}) {
        // Replaces whatever address the test put into its settings; a test that needs another
        // server builds a LauncherFixture itself.
        settings.server = game_->url();
        // Call start() once per test. A second call would construct the new fixture while the old
        // one still lives, and the old one's destructor would then clear the process-wide bundle
        // and hooks the new one had just set.
        launcher_ = std::make_unique<LauncherFixture>(settings);
        launcher_->createWindows();
        EXPECT_NE(launcher_->foreground(), nullptr);
        // On return the first job is over, so tests can look at final texts, buttons and files
        // without polling.
        launcher_->waitForJob();
        return *launcher_;
    }
    // Ends the launcher after the test body, hence after the body's local objects are gone, and
    // before the suite's server is stopped.
    void TearDown() override { launcher_.reset(); }

    static std::unique_ptr<PublishedGame> game_;
    std::unique_ptr<LauncherFixture> launcher_;
};

std::unique_ptr<PublishedGame> ShippedLauncher::game_;

// The exit is recorded and not carried out, so the test can go on to look at what the launcher
// left behind: one box, exit code 1, a background window that was not shown and no foreground
// window at all.
TEST(LauncherStartup, WithoutSettingsOnlyTheBoxIsShownAndTheLauncherExitsWithOne) {
    LauncherFixture launcher(LauncherSettings{});  // no settings record
    launcher.createWindows();
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u);
    EXPECT_EQ(launcher.boxes.boxes[0].text, "No settings. Please use skelder");
    EXPECT_EQ(launcher.boxes.boxes[0].caption, "Error");
    EXPECT_EQ(launcher.process.exits, std::vector<int>{1});
    EXPECT_FALSE(launcher.background()->isVisible());
    EXPECT_EQ(launcher.foreground(), nullptr);
}

TEST(LauncherStartup, AddressWithoutSlashEndsWithOneWhenTheFirstJobIsCreated) {
    LauncherSettings settings;
    // The missing final slash makes the fixture write the settings record directly. The box
    // complains about the form of the address, not about a failed connection, so nothing has to
    // listen there.
    settings.server = "http://127.0.0.1:1/no-slash";
    LauncherFixture launcher(settings);
    launcher.createWindows();
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u);
    EXPECT_EQ(launcher.boxes.boxes[0].text,
              "Address is not ending with \"/\"! (Did you use Skelder?)");
    EXPECT_EQ(launcher.boxes.boxes[0].caption, "Error");
    EXPECT_EQ(launcher.process.exits, std::vector<int>{1});
}

TEST_F(ShippedLauncher, FinishedUpdateLeavesTheStatusLineAndTheWindowReady) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    // An empty list of boxes means that neither window creation nor the job reported an error.
    EXPECT_TRUE(launcher.boxes.boxes.empty());
    EXPECT_EQ(fg.lblStatus->text(), "You may start the game");
    // The tag remembers which text the label holds, so that a language switch can reword it. It is
    // 6 after an update that brought files and 7 after a check that found nothing to do.
    EXPECT_EQ(TMainForm::Tag(fg.lblStatus), 6);
    EXPECT_TRUE(fg.downloadStatus->isHidden());
    EXPECT_TRUE(fg.speedStatus->isHidden());
    // Both bars end at 1 of 1, which shows them full whatever number of files or bytes the job
    // handled.
    EXPECT_EQ(fg.file_progress->Max(), 1);
    EXPECT_EQ(fg.file_progress->Position(), 1);
    EXPECT_EQ(fg.total_progress->Max(), 1);
    EXPECT_EQ(fg.total_progress->Position(), 1);
    EXPECT_TRUE(fg.StartBtn->Enabled());
    EXPECT_TRUE(fg.FullCheckBtn->Enabled());
    EXPECT_EQ(fg.job()->outcome(), JobOutcome::Updated);
    // Compares contents by digest over the whole Game folder, so a missing, extra or damaged file
    // fails here, the name with a space and an ampersand included.
    EXPECT_EQ(folderDigests(launcher.folder() / "Game"), folderDigests(game_->game() / "Game"));
    // The game executable's folder part counts up to its last '\\': none here, so the state
    // file lies beside the launcher.
    EXPECT_EQ(readFileBytes(launcher.folder() / "data.dat").size(), 8u);
}

TEST_F(ShippedLauncher, FullCheckDisablesBothButtonsAtOnceAndFindsEverythingCurrent) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    // Kept to show below that the click created a new job instead of running the finished one
    // again.
    TDownloaderThread* first = fg.job();
    // The click handler runs inside this call. No events are processed between it and the checks
    // below, so they see what the handler itself did and not an effect of the job.
    QTest::mouseClick(fg.FullCheckBtn, Qt::LeftButton, {}, QPoint(60, 15));
    // Before the new job has shown anything.
    EXPECT_FALSE(fg.StartBtn->Enabled());
    EXPECT_FALSE(fg.FullCheckBtn->Enabled());
    EXPECT_EQ(fg.StartBtn->Picture(), fg.StartBtn->DisPict());
    EXPECT_NE(fg.job(), first);
    launcher.waitForJob();
    // The first job had already brought the files, so this one ends with the other closing text,
    // tag 7 instead of 6.
    EXPECT_EQ(fg.lblStatus->text(), "All files are up to date");
    EXPECT_EQ(TMainForm::Tag(fg.lblStatus), 7);
    EXPECT_TRUE(fg.StartBtn->Enabled());
    EXPECT_TRUE(fg.FullCheckBtn->Enabled());
}

TEST_F(ShippedLauncher, BackgroundWindowShowsThePremultipliedPictureAndNoControls) {
    LauncherFixture& launcher = start();
    TMainForm& bg = *launcher.background();
    // The background id is read through the foreground's pack; the expected values are worked out
    // from this unmultiplied picture.
    const QImage picture = packPicture(*launcher.foreground(), -1);
    ASSERT_EQ(bg.size(), picture.size());
    // Both views of the children are checked: the form's own list of controls and Qt's tree of
    // widgets.
    EXPECT_TRUE(bg.childControls().empty());
    EXPECT_TRUE(bg.findChildren<QWidget*>().isEmpty());
    const QImage& layered = bg.layeredPicture();
    int checked = 0;
    // Steps of 7 rows and 5 columns look at about one pixel in 35, which keeps the loop short; the
    // count after the loop makes sure that the sample was still large.
    for (int y = 0; y < picture.height(); y += 7) {
        for (int x = 0; x < picture.width(); x += 5) {
            const QRgb in = picture.pixel(x, y);
            // Reads the stored bytes, because pixel() would undo the premultiplication of such an
            // image and hide the values under test.
            const QRgb out = reinterpret_cast<const QRgb*>(layered.constScanLine(y))[x];
            const int a = qAlpha(in);
            ASSERT_EQ(qAlpha(out), a);
            // A channel is multiplied by alpha and divided by 255, with 127 added for rounding.
            // For red 200 at alpha 128 this gives 25600 + 127 = 25727, and divided by 255 that is
            // 100.
            ASSERT_EQ(qRed(out), (qRed(in) * a + 127) / 255) << x << "," << y;
            ASSERT_EQ(qBlue(out), (qBlue(in) * a + 127) / 255) << x << "," << y;
            // A fully transparent point is no part of the window; any other is.
            ASSERT_EQ(bg.windowRegion().contains(QPoint(x, y)), a != 0) << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10000);
    // The sample starts at this pixel, so the region check above has met at least one transparent
    // point.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);  // the silhouette's corner
}

TEST_F(ShippedLauncher, RegionAndHitMaskOfTheShippedLayout) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    const QRegion& region = fg.windowRegion();

    // A fully transparent pixel of a button's picture is cut, its opaque pixels stay.
    const QImage start = argb(fg.StartBtn->Picture());
    ASSERT_TRUE(start.hasAlphaChannel());
    // Asserted first, because the region check below proves nothing if the artwork's corner is
    // opaque.
    ASSERT_EQ(qAlpha(start.pixel(0, 0)), 0) << "the Start button's corner is transparent";
    EXPECT_FALSE(region.contains(at(fg.StartBtn, QPoint(0, 0))));
    const QPoint middle(start.width() / 2, start.height() / 2);
    ASSERT_GT(qAlpha(start.pixel(middle)), 0);
    EXPECT_TRUE(region.contains(at(fg.StartBtn, middle)));
    // Labels and bars are whole rectangles in it; so is the strip of the browser panel.
    for (QWidget* control :
         {static_cast<QWidget*>(fg.lblStatus), static_cast<QWidget*>(fg.downloadStatus),
          static_cast<QWidget*>(fg.fileProgress), static_cast<QWidget*>(fg.file_progress)}) {
        // QRect's bottomRight() is the last point inside the rectangle, so both corners have to
        // belong to the region.
        const QRect r = control->geometry();
        EXPECT_TRUE(region.contains(r.topLeft()) && region.contains(r.bottomRight()))
            << control->objectName().toStdString();
    }
    EXPECT_TRUE(region.contains(QPoint(799, 40)));
    // The title area of the picture belongs to the background window only.
    EXPECT_FALSE(region.contains(QPoint(400, 250)));
    // Hidden buttons are no part of it; the language buttons are shown, so they are.
    EXPECT_FALSE(fg.ForumBtn->isVisible());
    EXPECT_FALSE(region.contains(at(fg.ForumBtn, QPoint(20, 10))));
    EXPECT_TRUE(fg.engBtn->isVisible() && fg.secondlangBtn->isVisible());
    EXPECT_TRUE(region.contains(at(fg.engBtn, QPoint(9, 6))));
    EXPECT_TRUE(region.contains(at(fg.secondlangBtn, QPoint(9, 6))));

    // Drag areas: the two bars and the three status labels; not the buttons nor the captions.
    const QImage& mask = fg.hitMask();
    // The mask is read in window coordinates, so it must have the window's size before points of
    // controls are looked up in it.
    ASSERT_EQ(mask.size(), fg.size());
    // Black in the mask means that a press does not drag. One point, 3 pixels in from the
    // control's corner, stands for the control.
    auto drag = [&](QWidget* control) {
        return mask.pixelColor(at(control, QPoint(3, 3))) != Qt::black;
    };
    for (QWidget* control :
         {static_cast<QWidget*>(fg.file_progress), static_cast<QWidget*>(fg.total_progress),
          static_cast<QWidget*>(fg.lblStatus), static_cast<QWidget*>(fg.downloadStatus),
          static_cast<QWidget*>(fg.speedStatus)}) {
        EXPECT_TRUE(drag(control)) << control->objectName().toStdString();
    }
    // The two captions are labels like the status lines above, yet they are not drag areas; the
    // kind of widget alone does not decide.
    for (QWidget* control :
         {static_cast<QWidget*>(fg.StartBtn), static_cast<QWidget*>(fg.CancelBtn),
          static_cast<QWidget*>(fg.WebsiteBtn), static_cast<QWidget*>(fg.fileProgress),
          static_cast<QWidget*>(fg.totalProgress)}) {
        EXPECT_FALSE(drag(control)) << control->objectName().toStdString();
    }
    EXPECT_EQ(mask.pixelColor(400, 250), Qt::black);
}

TEST_F(ShippedLauncher, ApplyLanguageSetsTextsFontsAndPicturesOfEitherLanguage) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    struct Expect {
        // One number shifts texts and pictures alike: text n of a language is entry base + n of
        // the string table, and its buttons use pictures base + 50 to base + 57.
        int base;
        QString status, fileCaption, totalCaption;
    };
    // Spanish comes first because the launcher starts in English; in this order both clicks are
    // real switches, and the loop ends in English again.
    const Expect languages[] = {
        {100, "Puedes comenzar el juego", "Archivo", "Total"},
        {0, "You may start the game", "File Progress", "Total Progress"},
    };
    for (const Expect& e : languages) {
        (e.base == 0 ? fg.engBtnClick() : fg.secondlangBtnClick());
        EXPECT_EQ(fg.languageBase(), e.base);
        const QStringList texts = fg.languageList().all();
        ASSERT_EQ(texts.size(), 15);
        // The first entry is not shown as text. It lists font names separated by a bar, and the
        // labels checked below end up with the second one.
        EXPECT_EQ(texts[0], "TrajanPro|Trajan Pro");
        EXPECT_TRUE(texts[13].startsWith("FILE IN USE!"));  // English in both
        EXPECT_EQ(texts[14], "Path is case-sensitive - try to correct it.");
        EXPECT_EQ(fg.lblStatus->text(), e.status);
        EXPECT_EQ(fg.fileProgress->text(), e.fileCaption);
        EXPECT_EQ(fg.totalProgress->text(), e.totalCaption);
        for (QLabel* label :
             {fg.lblStatus, fg.fileProgress, fg.totalProgress, fg.downloadStatus, fg.speedStatus}) {
            EXPECT_EQ(label->font().family(), "Trajan Pro");
        }
        const int b = e.base;
        // With b = 100, Cancel uses 150 at rest and 151 under the pointer, FullCheck uses 152
        // disabled, 153 enabled and 154 hovered, and Start uses 155, 156 and 157 in the same
        // order. Cancel has no disabled artwork of its own, so its disabled picture is the resting
        // one.
        EXPECT_EQ(argb(fg.CancelBtn->Picture()), packPicture(fg, b + 50));
        EXPECT_EQ(argb(fg.CancelBtn->UpPict()), packPicture(fg, b + 50));
        EXPECT_EQ(argb(fg.CancelBtn->DisPict()), packPicture(fg, b + 50));
        EXPECT_EQ(argb(fg.CancelBtn->OverPict()), packPicture(fg, b + 51));
        // Both buttons are enabled after the job: the enabled pictures are shown.
        EXPECT_EQ(argb(fg.FullCheckBtn->Picture()), packPicture(fg, b + 53));
        EXPECT_EQ(argb(fg.FullCheckBtn->DisPict()), packPicture(fg, b + 52));
        EXPECT_EQ(argb(fg.FullCheckBtn->OverPict()), packPicture(fg, b + 54));
        EXPECT_EQ(argb(fg.StartBtn->Picture()), packPicture(fg, b + 56));
        EXPECT_EQ(argb(fg.StartBtn->DisPict()), packPicture(fg, b + 55));
        EXPECT_EQ(argb(fg.StartBtn->OverPict()), packPicture(fg, b + 57));
    }

    // A disabled button gets its disabled picture as the one shown.
    fg.FullCheckBtn->SetEnabled(false);
    // The language goes from English to Spanish with one button disabled. FullCheck must show 152
    // and not 153, while Start, still enabled, shows 156; the switch keeps the buttons' states.
    fg.secondlangBtnClick();
    EXPECT_EQ(argb(fg.FullCheckBtn->Picture()), packPicture(fg, 152));
    EXPECT_EQ(argb(fg.StartBtn->Picture()), packPicture(fg, 156));

    // Tag 0: only the pictures follow the language.
    TMainForm::SetTag(fg.lblStatus, 0);
    fg.lblStatus->setText("kept");
    fg.engBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), "kept");
    EXPECT_EQ(fg.fileProgress->text(), "Archivo");
    EXPECT_EQ(argb(fg.CancelBtn->Picture()), packPicture(fg, 50));
}

TEST_F(ShippedLauncher, LanguageSwitchKeepsTheFileNameOfADownloadStatus) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    // Tag -4 marks a line made of a translated prefix and a file name. A switch drops as many
    // characters as the old prefix has and puts the new prefix in front of the rest. "Downloading
    // " has 12, so what follows them, the path, is carried over unchanged.
    TMainForm::SetTag(fg.lblStatus, -4);
    fg.lblStatus->setText("Downloading Game/data/moon & stars.txt");

    fg.engBtnClick();  // the language in use: nothing changes
    EXPECT_EQ(fg.lblStatus->text(), "Downloading Game/data/moon & stars.txt");
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), "Descargando Game/data/moon & stars.txt");
    fg.engBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), "Downloading Game/data/moon & stars.txt");

    // A status text no longer than its prefix keeps no suffix.
    fg.lblStatus->setText("Down");
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), "Descargando ");

    // A job's status line is worded when the window draws it, in the language of that moment,
    // and a switch rewords it, path and all.
    WindowDisplay display(fg);
    display.setStatus(StatusLine::downloading("Game/maps/map1.dat"));
    EXPECT_EQ(fg.lblStatus->text(), "Descargando Game/maps/map1.dat");
    fg.engBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), "Downloading Game/maps/map1.dat");
    // A line without a path is replaced as a whole, so it has no suffix to keep.
    display.setStatus(StatusLine::of(textDownloadingList));
    EXPECT_EQ(fg.lblStatus->text(), "Downloading updates list");
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), "Descargando lista de actualizaciones");
    // The empty line keeps its tag: a switch then shows the tag's text, as before any job.
    display.setStatus(StatusLine{});
    EXPECT_EQ(fg.lblStatus->text(), "");
    EXPECT_EQ(TMainForm::Tag(fg.lblStatus), textDownloadingList);
}

TEST_F(ShippedLauncher, StartRunsTheGameWithoutArgumentsAndClosesTheLauncher) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    // The spy has to exist before the click, because the signal is sent while the click is being
    // handled.
    QSignalSpy closed(launcher.background(), &TMainForm::mainWindowClosed);
    // The middle of the button: its corners are transparent and cut from the window's region, so a
    // press there would not hit it.
    QTest::mouseClick(fg.StartBtn, Qt::LeftButton, {}, QPoint(73, 55));
    const std::filesystem::path marker = launcher.folder() / "Game" / "started";
    // The started program runs on its own, so its marker file appears some time after the click
    // and has to be waited for.
    EXPECT_TRUE(processEventsUntil([&] { return std::filesystem::exists(marker); }));
    ASSERT_EQ(launcher.process.started.size(), 1u);
    // The full path inside the temporary game folder, although the settings hold a relative one.
    EXPECT_EQ(launcher.process.started[0],
              QString::fromStdString((launcher.folder() / "Game/quarnel-sample-game").string()));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(launcher.background()->isVisible());
    EXPECT_TRUE(launcher.process.exits.empty());  // a normal end, not an exit
}

TEST_F(ShippedLauncher, StartOfAGamePathNamingTheLauncherItselfStartsNothing) {
    LauncherSettings settings;
    settings.launcherIsThisProcess = true;
    // A bare file name, so the game path points into the temporary folder, where no such file
    // exists. The launcher still closes, unlike in the next test, where a missing game keeps it
    // open.
    settings.gameExe = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    LauncherFixture& launcher = start(settings);
    QSignalSpy closed(launcher.background(), &TMainForm::mainWindowClosed);
    // Calls the handler directly, so no mouse position or button state plays a part.
    launcher.foreground()->StartBtnClick();
    EXPECT_TRUE(launcher.process.started.empty()) << launcher.process.started[0].toStdString();
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ShippedLauncher, PlayWithoutTheGameSaysSoAndKeepsTheLauncherOpen) {
    LauncherSettings settings;
    settings.gameExe = "Game/not-installed-yet";
    LauncherFixture& launcher = start(settings);
    QSignalSpy closed(launcher.background(), &TMainForm::mainWindowClosed);
    launcher.foreground()->StartBtnClick();
    EXPECT_TRUE(launcher.process.started.empty());
    EXPECT_EQ(closed.count(), 0);
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u) << launcher.boxes.dump();
    // The text is checked in two parts because the path in it runs through a temporary folder
    // whose name differs between runs.
    EXPECT_TRUE(launcher.boxes.boxes[0].text.startsWith("The game was not found: "));
    EXPECT_TRUE(launcher.boxes.boxes[0].text.contains("Game/not-installed-yet"));
}

TEST(LauncherCancel, CancelDuringADownloadEndsTheLauncherWithoutATemporaryFile) {
    TempDir published("quarnel-window-cancel");
    // Random bytes hardly compress, so the transfer stays close to 400000 bytes; the constant seed
    // gives the same file in each run.
    std::string noise(400000, '\0');
    std::mt19937 rng(16);
    for (char& c : noise) {
        c = static_cast<char>(rng());
    }
    writeGameFolder(published / "game", {{"Game/data/noise.pak", noise}});
    ASSERT_EQ(publishGame(published / "game", published / "server").exitCode, 0);
    // The batch comes slowly: Cancel is pressed while the file is being received.
    FaultServer server([&](const HttpRequest& r) {
        Reply reply = serveFolder(published / "server", r);
        // POST requests carry the batch, so the list still arrives at full speed. At 2048 bytes
        // per 20 ms the file needs about 196 pieces, close to four seconds, which leaves time to
        // press Cancel.
        return r.method == "POST" ? std::move(reply.slowly(2048, std::chrono::milliseconds(20)))
                                  : reply;
    });
    LauncherSettings settings;
    settings.server = server.baseUrl();
    LauncherFixture launcher(settings);
    // waitForJob() is left out on purpose: the test needs the job while it is still running.
    launcher.createWindows();
    TMainForm& fg = *launcher.foreground();
    // Searches the launcher's folder with its subfolders, since the file being received need not
    // lie at the top.
    const auto temporaryFiles = [&] {
        int count = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(launcher.folder())) {
            count += GameDirectory::isTempName(e.path().filename().string()) ? 1 : 0;
        }
        return count;
    };
    // A temporary file on disk proves that the download has begun, so Cancel interrupts a transfer
    // and not the fetching of the list.
    ASSERT_TRUE(processEventsUntil([&] { return temporaryFiles() > 0; }));

    QTest::mouseClick(fg.CancelBtn, Qt::LeftButton, {}, QPoint(60, 15));
    // There is no waiting between the click and these checks: by the time the handler asks for the
    // exit, the job has to be stopped and its temporary file removed.
    EXPECT_EQ(launcher.process.exits, std::vector<int>{0});
    EXPECT_EQ(temporaryFiles(), 0);
    EXPECT_TRUE(fg.job()->finished());
    EXPECT_EQ(fg.job()->outcome(), JobOutcome::Interrupted);
    EXPECT_TRUE(launcher.boxes.boxes.empty());
    // The final name must not exist either, so an interrupted download cannot pass for an
    // installed file.
    EXPECT_FALSE(std::filesystem::exists(launcher.folder() / "Game/data/noise.pak"));
}

TEST_F(ShippedLauncher, CloseCancelLinksAndMinimise) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    QTest::mouseClick(fg.CloseBtn, Qt::LeftButton, {}, QPoint(6, 5));
    QTest::mouseClick(fg.CancelBtn, Qt::LeftButton, {}, QPoint(60, 15));
    // Both buttons ask for exit code 0. Since the exits are recorded and not carried out, two
    // clicks in one test leave two entries.
    EXPECT_EQ(launcher.process.exits, (std::vector<int>{0, 0}));

    UrlRecorder urls;
    // Addresses with this scheme go to the recorder from here on, so the clicks open no browser on
    // the machine running the tests.
    QDesktopServices::setUrlHandler("https", &urls, "openUrl");
    QTest::mouseClick(fg.WebsiteBtn, Qt::LeftButton, {}, QPoint(50, 13));
    QTest::mouseClick(fg.CpBtn, Qt::LeftButton, {}, QPoint(50, 13));
    QTest::mouseClick(fg.FbBtn, Qt::LeftButton, {}, QPoint(50, 13));
    // The handler refers to the local recorder, so it is removed before the recorder goes out of
    // scope.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(urls.opened.size(), 3u);
    const QString website = QString::fromUtf16(WebsiteAddress);
    EXPECT_EQ(urls.opened[0], QUrl(website));
    // The account address is the website address with a folder appended, which works because the
    // website address ends with a slash, as checked below.
    EXPECT_EQ(urls.opened[1], QUrl(website + "ucp/"));
    EXPECT_EQ(urls.opened[2], QUrl(QString::fromUtf16(ChatInviteAddress)));
    EXPECT_TRUE(website.endsWith('/'));
    EXPECT_EQ(fg.windowTitle(), "Quarnel");  // no branding: the build-time defaults
    fg.ForumBtnClick();                      // an empty address: nothing happens, nothing fails
    fg.LbBtnClick();

    fg.MinBtnClick();
    // Minimising the background hides the foreground through events, so both directions are waited
    // for: hidden after the minimise, visible after the restore.
    EXPECT_TRUE(processEventsUntil([&] { return fg.isHidden(); }));
    EXPECT_TRUE(launcher.background()->isMinimized());
    launcher.background()->showNormal();
    EXPECT_TRUE(processEventsUntil([&] { return fg.isVisible(); }));
}

// Enter plays while Play is enabled, Escape closes as Close does; a double-click on a link opens it
// once; the windows carry the bundle's icon.
TEST_F(ShippedLauncher, KeysDoubleClicksAndTheWindowIcon) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    TMainForm& bg = *launcher.background();
    // Exactly one size is expected, so the icon comes from a single picture of 256 by 256.
    EXPECT_EQ(QGuiApplication::windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});

    UrlRecorder urls;
    QDesktopServices::setUrlHandler("https", &urls, "openUrl");
    // Sent to the native window and not to the button, so the events take the way real ones do. A
    // double-click holds two presses and two releases, and together they must open one address.
    QTest::mouseDClick(fg.windowHandle(), Qt::LeftButton, {}, at(fg.WebsiteBtn, QPoint(50, 13)));
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(urls.opened.size(), 1u);

    QSignalSpy closed(&bg, &TMainForm::mainWindowClosed);
    // With Play disabled, both Enter keys are tried in both windows; none of the four presses may
    // start the game or close the launcher.
    fg.StartBtn->SetEnabled(false);
    for (TMainForm* window : {&bg, &fg}) {
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Enter);
    }
    EXPECT_TRUE(launcher.process.started.empty());
    EXPECT_EQ(closed.count(), 0);
    QTest::keyClick(&fg, Qt::Key_Escape);
    QTest::keyClick(&bg, Qt::Key_Escape);
    // One exit with code 0 for the Escape in the foreground and one for that in the background.
    EXPECT_EQ(launcher.process.exits, (std::vector<int>{0, 0}));

    fg.StartBtn->SetEnabled(true);
    // Pressed in the background window, though the button belongs to the foreground; the key works
    // whichever of the two has the focus.
    QTest::keyClick(&bg, Qt::Key_Return);
    ASSERT_EQ(launcher.process.started.size(), 1u);
    EXPECT_TRUE(launcher.process.started[0].endsWith("/Game/quarnel-sample-game"));
    EXPECT_EQ(closed.count(), 1);
}

// What takes presses: the foreground where it shows something, the background where its picture
// is not fully transparent. The strip of Panel1 inside the window is neither's.
TEST_F(ShippedLauncher, PressesReachOnlyWhatTheWindowsShow) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    TMainForm& bg = *launcher.background();
    // The input region follows what has been painted, so the window must be exposed before the
    // regions are compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fg));
    const QPoint strip(791, 43);
    const QPoint button = at(fg.WebsiteBtn, QPoint(50, 13));
    // The strip is part of the window's region but is left out of the input region; this
    // difference is what the test is about.
    ASSERT_TRUE(fg.windowRegion().contains(strip));
    EXPECT_TRUE(processEventsUntil([&] { return !fg.inputRegion().contains(strip); }));
    EXPECT_TRUE(fg.inputRegion().contains(button));
    EXPECT_TRUE(fg.inputRegion().contains(at(fg.lblStatus, QPoint(40, 7))));
    EXPECT_FALSE(fg.inputRegion().contains(QPoint(400, 250)));  // outside the region
    EXPECT_FALSE(bg.inputRegion().contains(strip));
    // The background needs no separate input region: its window region already leaves out the
    // fully transparent pixels.
    EXPECT_EQ(bg.inputRegion(), bg.windowRegion());

    // A press on the strip goes through both: nothing moves.
    const QPoint start = bg.pos();
    // These events go straight to the foreground's native window, so the test covers what the
    // window does if a press arrives there in spite of the input region.
    QTest::mousePress(fg.windowHandle(), Qt::LeftButton, {}, strip);
    QTest::mouseMove(fg.windowHandle(), strip + QPoint(30, 20));
    QTest::mouseRelease(fg.windowHandle(), Qt::LeftButton, {}, strip + QPoint(30, 20));
    EXPECT_EQ(bg.pos(), start);
    EXPECT_EQ(fg.pos(), start);

    // A keyed pixel leaves the input region once the window has painted it.
    QImage picture = argb(fg.WebsiteBtn->Picture());
    picture.setPixel(QPoint(20, 13), qRgba(255, 255, 255, 255));
    fg.WebsiteBtn->SetPicture(picture);
    EXPECT_TRUE(processEventsUntil(
        [&] { return !fg.inputRegion().contains(at(fg.WebsiteBtn, QPoint(20, 13))); }));
    // The neighbouring pixel keeps taking presses, so single pixels are keyed and not the whole
    // control.
    EXPECT_TRUE(fg.inputRegion().contains(at(fg.WebsiteBtn, QPoint(21, 13))));
}

TEST_F(ShippedLauncher, PureWhiteIsKeyedOutAndAPressThereReachesTheBackground) {
    LauncherFixture& launcher = start();
    TMainForm& fg = *launcher.foreground();
    TMainForm& bg = *launcher.background();
    QImage picture = argb(fg.WebsiteBtn->Picture());
    const QPoint white(20, 13);
    picture.setPixel(white, qRgba(255, 255, 255, 255));
    // One step away from white in one channel. The key is an exact match, so this pixel has to
    // stay visible while its neighbour vanishes.
    picture.setPixel(white + QPoint(1, 0), qRgba(254, 255, 255, 255));
    fg.WebsiteBtn->SetPicture(picture);

    const QImage shown = launcher.renderForeground();
    // The picture's pixel is opaque white, so an alpha of 0 here comes from the keying and not
    // from the artwork.
    EXPECT_EQ(qAlpha(shown.pixel(at(fg.WebsiteBtn, white))), 0);
    EXPECT_EQ(shown.pixel(at(fg.WebsiteBtn, white + QPoint(1, 0))), qRgba(254, 255, 255, 255));

    // The press falls through to the background window, which drags both.
    UrlRecorder urls;
    QDesktopServices::setUrlHandler("https", &urls, "openUrl");
    const QPoint bgStart = bg.pos();
    const QPoint fgStart = fg.pos();
    // The press is given to the button itself, which has to pass it on. The pointer then moves by
    // (40, 25), and both windows must move by the same amount.
    QTest::mousePress(fg.WebsiteBtn, Qt::LeftButton, {}, white);
    QTest::mouseMove(fg.WebsiteBtn, white + QPoint(40, 25));
    QTest::mouseRelease(fg.WebsiteBtn, Qt::LeftButton, {}, white + QPoint(40, 25));
    QDesktopServices::unsetUrlHandler("https");
    // The press began on a link button, yet no address may open, because the pixel under it is not
    // shown.
    EXPECT_TRUE(urls.opened.empty());
    EXPECT_TRUE(processEventsUntil([&] { return bg.pos() == bgStart + QPoint(40, 25); }));
    // The foreground follows the background through events, so its position is waited for as well.
    EXPECT_TRUE(processEventsUntil([&] { return fg.pos() == bg.pos(); }));
    EXPECT_EQ(fg.pos(), fgStart + QPoint(40, 25));
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

// HOME pointed at a temporary folder (and the XDG folders derived from it) for one test.
class TemporaryHomeFolder {
  public:
    // The object must be created before start(), because the launcher looks up its folders while
    // it starts. The old values are saved before the first one is changed.
    TemporaryHomeFolder() {
        for (int i = 0; i < 4; ++i) {
            saved_[i] = qgetenv(names_[i]);
        }
        qputenv("HOME", QByteArray::fromStdString(home_.path().string()));
        // With these two unset, the configuration and data folders fall back to places below HOME,
        // which now is the temporary folder.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~TemporaryHomeFolder() {
        for (int i = 0; i < 4; ++i) {
            // A variable that was not set had been saved as a null array, and it is removed again
            // instead of being set to an empty value.
            if (saved_[i].isNull()) {
                qunsetenv(names_[i]);
            } else {
                qputenv(names_[i], saved_[i]);
            }
        }
    }
    const std::filesystem::path& path() const { return home_.path(); }

  private:
    // Matches saved_ by index. The loops and the array use the count 4, so a further name needs
    // both changed.
    static constexpr const char* names_[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                             "DBUS_SESSION_BUS_ADDRESS"};
    TempDir home_{"quarnel-home"};
    QByteArray saved_[4];
};

TEST_F(ShippedLauncher, StartUpWritesTheShortcutIntoTheHomeFolder) {
    TemporaryHomeFolder home;
    // The temporary home starts without a Desktop folder, so the test creates the one the shortcut
    // goes into.
    std::filesystem::create_directories(home.path() / "Desktop");
    LauncherSettings settings;
    settings.shortcut = "Quarnel Test";
    LauncherFixture& launcher = start(settings);

    const std::filesystem::path desktop = home.path() / "Desktop/Quarnel Test.desktop";
    const std::filesystem::path menu =
        home.path() / ".local/share/applications/Quarnel Test.desktop";
    const std::string entry = readFileBytes(desktop);
    // The desktop and the application menu get the same entry, byte for byte, so the checks below
    // on one of them hold for both.
    EXPECT_EQ(entry, readFileBytes(menu));
    const std::string folder = launcher.folder().string();
    // The newlines on both sides make the search match a whole line, so a longer value or key does
    // not pass.
    EXPECT_NE(entry.find("\nName=Quarnel Test\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nComment=Play Quarnel\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=\"" + folder + "/quarnel-launcher\"\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nPath=" + folder + "/\n"), std::string::npos) << entry;
    // The space of the shortcut's name becomes an underscore in the icon's file name, while the
    // names of the desktop files keep it.
    const std::filesystem::path icon = home.path() / ".local/share/icons/quarnel-Quarnel_Test.png";
    EXPECT_NE(entry.find("\nIcon=" + icon.string() + "\n"), std::string::npos) << entry;
    // Loading the file shows that it is a readable picture and not merely present.
    const QImage iconPicture(QString::fromStdString(icon.string()));
    EXPECT_EQ(iconPicture.size(), QSize(256, 256));
    EXPECT_TRUE((std::filesystem::status(desktop).permissions() &
                 std::filesystem::perms::owner_exec) != std::filesystem::perms::none);
    EXPECT_TRUE(launcher.boxes.boxes.empty());
}

// Branding set with skelder reaches the window's title, the desktop entry and the link buttons;
// what is not set keeps the build-time default; skelder --show reports both.
TEST_F(ShippedLauncher, BrandingWrittenBySkelderIsWhatThePlayerSees) {
    TemporaryHomeFolder home;
    std::filesystem::create_directories(home.path() / "Desktop");
    LauncherSettings settings;
    settings.shortcut = "Night Watch";
    settings.extraSkelder = {"--title",
                             "Night Watch \xe2\x80\x94 Launcher",
                             "--shortcut-comment",
                             "Guard the keep & play",
                             "--website",
                             "https://nightwatch.example/",
                             "--community",
                             "https://chat.example.org/join/nightwatch"};
    LauncherFixture& launcher = start(settings);
    TMainForm& fg = *launcher.foreground();
    EXPECT_EQ(fg.windowTitle(), QString::fromUtf8("Night Watch \xe2\x80\x94 Launcher"));
    EXPECT_EQ(launcher.background()->windowTitle(), fg.windowTitle());

    const std::string entry = readFileBytes(home.path() / "Desktop/Night Watch.desktop");
    // The ampersand stands as it is, since a desktop entry is plain text and needs no escape for
    // it.
    EXPECT_NE(entry.find("\nComment=Guard the keep & play\n"), std::string::npos) << entry;

    UrlRecorder urls;
    QDesktopServices::setUrlHandler("https", &urls, "openUrl");
    QTest::mouseClick(fg.WebsiteBtn, Qt::LeftButton, {}, QPoint(50, 13));
    QTest::mouseClick(fg.CpBtn, Qt::LeftButton, {}, QPoint(50, 13));
    QTest::mouseClick(fg.FbBtn, Qt::LeftButton, {}, QPoint(50, 13));
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(urls.opened.size(), 3u);
    EXPECT_EQ(urls.opened[0], QUrl("https://nightwatch.example/"));
    // Not set: the build-time account address stays.
    EXPECT_EQ(urls.opened[1], QUrl(QString::fromUtf16(WebsiteAddress) + "ucp/"));
    EXPECT_EQ(urls.opened[2], QUrl("https://chat.example.org/join/nightwatch"));

    // Reads back the launcher's copy on disk, so the report is checked against the same bundle the
    // windows above were made from.
    const RunResult show = runProgram({programPath("skelder").string(), "--show",
                                       (launcher.folder() / "quarnel-launcher").string()});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_NE(show.out.find("windowTitle: Night Watch \xe2\x80\x94 Launcher\n"), std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find("account: (the launcher's built-in default)\n"), std::string::npos)
        << show.out;
}

TEST_F(ShippedLauncher, NoShortcutWhenTheSettingsSaySo) {
    TemporaryHomeFolder home;
    // The folder exists, so a shortcut could have been written; its staying empty is due to the
    // settings.
    std::filesystem::create_directories(home.path() / "Desktop");
    start();  // --no-shortcut
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "Desktop"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".local"));
}

// Not a check: a picture of the launcher after a finished update, for people to look at.
TEST_F(ShippedLauncher, SavesAScreenshotAfterAFinishedUpdate) {
    LauncherFixture& launcher = start();
    const QImage foreground = launcher.renderForeground();
    const QImage& background = launcher.background()->layeredPicture();
    // Leaves a margin of 60 pixels at the left and right and 50 at the top and bottom, which is
    // where both pictures are placed below.
    QImage screen(background.width() + 120, background.height() + 100,
                  QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&screen);
    QLinearGradient desktop(0, 0, 0, screen.height());
    desktop.setColorAt(0, QColor(74, 92, 112));
    desktop.setColorAt(1, QColor(38, 46, 58));
    painter.fillRect(screen.rect(), desktop);
    painter.drawImage(60, 50, background);
    // Drawn second and at the same offset, because the two windows lie exactly on top of one
    // another on the screen.
    painter.drawImage(60, 50, foreground);
    // The painter has to let go of the image before it is saved.
    painter.end();
    const QString file = QStringLiteral(QUARNEL_BUILD_DIR "/launcher-screenshot.png");
    EXPECT_TRUE(screen.save(file)) << file.toStdString();
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

// A language whose pictures are missing from the pack, or whose texts stop early, is reported in
// the error box (captioned with the launcher's branded title) when the player switches to it; the
// launcher goes on.
TEST_F(ShippedLauncher, SwitchToAnIncompleteLanguageIsReportedAndTheLauncherGoesOn) {
    TempDir work("quarnel-window-lang");
    const std::filesystem::path assets = sourceDir() / "app/assets";
    // The arguments pair an id with a file. This pack gets the background as -1 and the eight
    // English pictures, and nothing from 150 upwards.
    std::vector<std::string> pack = {programPath("pngpack").string(), "build",
                                     (work / "english-only.pack").string(),
                                     "-1=" + (assets / "background.png").string()};
    // The order sets the ids: entry 0 becomes picture 50 and entry 3, the enabled full check,
    // becomes 53. Moving a name would give a button the wrong picture.
    const char* english[] = {"cancel_en",    "cancel_hover_en",    "fullcheck_disabled_en",
                             "fullcheck_en", "fullcheck_hover_en", "start_disabled_en",
                             "start_en",     "start_hover_en"};
    for (int i = 0; i < 8; ++i) {
        pack.push_back(std::to_string(50 + i) + "=" +
                       (assets / (std::string(english[i]) + ".png")).string());
    }
    ASSERT_EQ(runProgram(pack).exitCode, 0);

    LauncherSettings settings;
    settings.resourcesByHand = {BundleResource::withId(
        1, QByteArray::fromStdString(readFileBytes(work / "english-only.pack")))};
    settings.extraSkelder = {"--title", "Night Watch"};
    LauncherFixture& launcher = start(settings);
    TMainForm& fg = *launcher.foreground();
    // The launcher starts in English, which this pack holds completely, so the gap stays unnoticed
    // until the switch.
    ASSERT_TRUE(launcher.boxes.boxes.empty());
    fg.secondlangBtnClick();
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u);
    // 150 is the Spanish base 100 plus 50, Cancel's picture and the first one asked for. There is
    // one box and not eight, so the switch stops at the first missing picture.
    EXPECT_EQ(launcher.boxes.boxes[0].text, "No such image! (picture 150 of the image pack)");
    EXPECT_EQ(launcher.boxes.boxes[0].caption, "Night Watch");  // the launcher's branded title
    // The texts were applied before the pictures were asked for.
    EXPECT_EQ(fg.languageBase(), 100);
    EXPECT_EQ(fg.lblStatus->text(), "Puedes comenzar el juego");
    fg.engBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), "You may start the game");
    // Still the box from before: going back to the complete language reports nothing new.
    EXPECT_EQ(launcher.boxes.boxes.size(), 1u);
}

TEST_F(ShippedLauncher, LanguageWithAGapInItsTextsStopsAtTheMissingCaption) {
    TempDir work("quarnel-window-lang");
    QString table = QString::fromStdString(readFileBytes(sourceDir() / "app/strings/strings.json"));
    // Entry 109 of the Spanish block goes: its block ends after 9 texts.
    QJsonObject texts = QJsonDocument::fromJson(table.toUtf8()).object();
    ASSERT_TRUE(texts.contains("109"));
    texts.remove("109");

    LauncherSettings settings;
    // The changed table goes in by hand as a complete resource; English stays whole, so the
    // launcher starts without a box.
    settings.resourcesByHand = {BundleResource::stringTable(
        StringTable::fromJson(QJsonDocument(texts).toJson()).toResource())};
    LauncherFixture& launcher = start(settings);
    TMainForm& fg = *launcher.foreground();
    fg.secondlangBtnClick();
    // Entries 100 to 108 are read. Those from 110 on are still in the table, but the block ends at
    // the first gap.
    EXPECT_EQ(fg.languageList().all().size(), 9);
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u);
    // The file caption is text 11 of the list, and with 9 texts the last valid index is 8. The
    // status line uses text 6, which is still there, so it was reworded before the switch stopped.
    EXPECT_EQ(launcher.boxes.boxes[0].text, "List index out of bounds (11)");
    EXPECT_EQ(fg.lblStatus->text(), "Puedes comenzar el juego");
    EXPECT_EQ(fg.fileProgress->text(), "File Progress");  // never reached
}

}  // namespace
}  // namespace quarnel::test
