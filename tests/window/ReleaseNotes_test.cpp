// The release the launcher updates to, shown over its picture: a real launcher against a game
// published with --label and --notes.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTextBrowser>

#include "engine/job/TDownloaderThread.h"
#include "ui/TImgBtn.h"
#include "window/LauncherFixture.h"

namespace quarnel::test {
namespace {

const char kNotes[] =
    "## What's new\n"
    "\n"
    "* Castle *rebuilt*\n"
    "* [Patch notes](https://example.com/notes/1.4.2)\n"
    "\n"
    "<b>no markup of its own</b> [a local file](file:///etc/passwd)\n";

// Clicks the first link of `panel` whose text is `text`.
void clickLink(QTextBrowser& panel, const QString& text) {
    QTextCursor found = panel.document()->find(text);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor inside(panel.document());
    inside.setPosition(found.selectionStart() + 1);
    const QRect box = panel.cursorRect(inside);
    QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, box.center());
}

// A launcher started once against a game published with `publishArgs`, its job ended.
struct StartedLauncher {
    explicit StartedLauncher(const std::vector<std::string>& publishArgs,
                             std::vector<std::string> skelderArgs = {})
        : game(publishArgs), launcher(settingsFor(game, std::move(skelderArgs))) {
        launcher.createWindows();
        launcher.waitForJob();
    }
    static LauncherSettings settingsFor(const PublishedGame& game,
                                        std::vector<std::string> skelderArgs) {
        LauncherSettings settings;
        settings.server = game.url();
        settings.extraSkelder = std::move(skelderArgs);
        return settings;
    }
    PublishedGame game;
    LauncherFixture launcher;
};

}  // namespace

TEST(ReleaseNotesPanel, ShowsTheLabelDayAndNotesOverThePictureAndOpensOnlyWebLinks) {
    TempDir notesDir("quarnel-notes");
    writeFileBytes(notesDir / "notes.md", kNotes);
    StartedLauncher started({"--label", "1.4.2", "--notes", (notesDir / "notes.md").string()});
    LauncherFixture& launcher = started.launcher;
    TMainForm& fg = *launcher.foreground();
    auto* panel = qobject_cast<QTextBrowser*>(fg.notesPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(launcher.boxes.boxes.empty());
    const QString shown = panel->toPlainText();
    EXPECT_TRUE(shown.startsWith("1.4.2 \u00b7 20")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("What's new"));
    EXPECT_TRUE(shown.contains("Castle rebuilt"));
    EXPECT_TRUE(shown.contains("<b>no markup of its own</b>")) << shown.toStdString();
    EXPECT_EQ(panel->font().family(), "Trajan Pro");
    // Over the picture, clear of every control, taken into the region and the hit mask.
    const QRect rect = panel->geometry();
    for (const QWidget* control : fg.childControls()) {
        if (control != fg.background && !control->isHidden()) {
            EXPECT_FALSE(rect.intersects(control->geometry()))
                << control->objectName().toStdString();
        }
    }
    EXPECT_TRUE(fg.windowRegion().contains(rect));
    EXPECT_TRUE(fg.mask().contains(rect));
    EXPECT_NE(fg.hitMask().pixelColor(rect.center()), fg.hitMask().pixelColor(QPoint(0, 0)));

    UrlRecorder urls;
    QDesktopServices::setUrlHandler("https", &urls, "openUrl");
    QDesktopServices::setUrlHandler("file", &urls, "openUrl");
    clickLink(*panel, "Patch notes");
    clickLink(*panel, "a local file");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(urls.opened, std::vector<QUrl>{QUrl("https://example.com/notes/1.4.2")});

    // What the player sees, for the eye (build/launcher-notes-screenshot.png).
    const QImage& picture = launcher.background()->layeredPicture();
    QImage screen(picture.size(), QImage::Format_ARGB32_Premultiplied);
    screen.fill(QColor(40, 48, 60));
    QPainter painter(&screen);
    painter.drawImage(0, 0, picture);
    painter.drawImage(0, 0, launcher.renderForeground());
    painter.end();
    EXPECT_TRUE(screen.save(QStringLiteral(QUARNEL_BUILD_DIR "/launcher-notes-screenshot.png")));
}

// A label without notes: one line above the link buttons.
TEST(ReleaseNotesPanel, ALabelAloneTakesOneLineAboveTheLinkButtons) {
    StartedLauncher started({"--label", "2.0"});
    TMainForm& fg = *started.launcher.foreground();
    auto* panel = qobject_cast<QTextBrowser*>(fg.notesPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->toPlainText(), "2.0");
    EXPECT_LE(panel->height(), 30);
    EXPECT_LT(panel->geometry().bottom(), fg.WebsiteBtn->y());
}

// A launcher that skelder set to a channel updates from the channel's folder (the server's main
// folder has no list at all here) and shows the channel's label.
TEST(ReleaseNotesPanel, ALauncherFollowsTheChannelSkelderSet) {
    StartedLauncher started({"--channel", "beta", "--label", "2.1-beta"}, {"--channel", "beta"});
    LauncherFixture& launcher = started.launcher;
    const PublishedGame& game = started.game;
    TMainForm& fg = *launcher.foreground();
    EXPECT_TRUE(launcher.boxes.boxes.empty()) << launcher.boxes.dump();
    EXPECT_EQ(fg.job()->outcome(), JobOutcome::Updated);
    EXPECT_EQ(folderDigests(launcher.folder() / "Game"), folderDigests(game.game() / "Game"));
    auto* panel = qobject_cast<QTextBrowser*>(fg.notesPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->toPlainText(), "2.1-beta");
}

// A server without notes or label: no panel, the window as it always was.
TEST(ReleaseNotesPanel, NoneWithoutNotesOrLabel) {
    StartedLauncher started({});
    EXPECT_EQ(started.launcher.foreground()->notesPanel(), nullptr);
}

}  // namespace quarnel::test
