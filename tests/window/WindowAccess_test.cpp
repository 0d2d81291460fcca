// The window for every player: the keyboard, assistive technology, texts that fit their frame and
// follow the player's language, and failure texts that say what happened.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <utility>

#include "engine/ports/DisplayLines.h"
#include "support/FreePort.h"
#include "ui/FittedLabel.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "ui/WindowDisplay.h"
#include "window/LauncherFixture.h"

namespace quarnel::test {
namespace {

class WindowAccess : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { game_ = std::make_unique<PublishedGame>(); }
    static void TearDownTestSuite() { game_.reset(); }

    TMainForm& start() {
        LauncherSettings settings;
        settings.server = game_->url();
        launcher_ = std::make_unique<LauncherFixture>(settings);
        launcher_->createWindows();
        EXPECT_NE(launcher_->foreground(), nullptr);
        launcher_->waitForJob();
        return *launcher_->foreground();
    }
    void TearDown() override { launcher_.reset(); }

    static std::unique_ptr<PublishedGame> game_;
    std::unique_ptr<LauncherFixture> launcher_;
};

std::unique_ptr<PublishedGame> WindowAccess::game_;

// Every button is a named push button with a press action and a tooltip, in the language shown;
// the bars report their values; a switch of language renames them all and rewords the transfer
// line's "of".
TEST_F(WindowAccess, ButtonsAndBarsSpeakThePlayersLanguage) {
    TMainForm& fg = start();
    struct Names {
        int base;
        std::vector<std::pair<TImgBtn*, QString>> buttons;
        QString fileBar, of;
    };
    const Names languages[] = {
        {0,
         {{fg.StartBtn, "Play"},
          {fg.FullCheckBtn, "Full check"},
          {fg.CancelBtn, "Cancel"},
          {fg.WebsiteBtn, "Website"},
          {fg.CpBtn, "Account"},
          {fg.FbBtn, "Community"},
          {fg.CloseBtn, "Close"},
          {fg.MinBtn, "Minimise"},
          {fg.engBtn, "English"},
          {fg.secondlangBtn, QString::fromUtf8("Espa\u00f1ol")}},
         "File Progress",
         "32 MB of 55 MB (58%)"},
        {100,
         {{fg.StartBtn, "Jugar"},
          {fg.FullCheckBtn, "Comprobar"},
          {fg.CancelBtn, "Cancelar"},
          {fg.WebsiteBtn, "Sitio web"},
          {fg.CpBtn, "Cuenta"},
          {fg.FbBtn, "Comunidad"},
          {fg.CloseBtn, "Cerrar"},
          {fg.MinBtn, "Minimizar"},
          {fg.engBtn, "English"},
          {fg.secondlangBtn, QString::fromUtf8("Espa\u00f1ol")}},
         "Archivo",
         "32 MB de 55 MB (58%)"},
    };
    fg.display()->setTransfer(TransferLine::files(32000000, 55000000));
    for (const Names& language : languages) {
        (language.base == 0 ? fg.engBtnClick() : fg.secondlangBtnClick());
        for (const auto& [button, name] : language.buttons) {
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(access, nullptr);
            EXPECT_EQ(access->role(), QAccessible::Button) << name.toStdString();
            EXPECT_EQ(access->text(QAccessible::Name), name);
            EXPECT_EQ(button->toolTip(), name);
            EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
            ASSERT_NE(access->actionInterface(), nullptr);
            EXPECT_TRUE(access->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction()));
        }
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(fg.file_progress);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
        EXPECT_EQ(bar->text(QAccessible::Name), language.fileBar);
        EXPECT_EQ(fg.downloadStatus->text(), language.of);
        // The link buttons' words are pictures: the pack's pictures of the language.
        for (const auto& [button, id] :
             {std::pair{fg.WebsiteBtn, 58}, {fg.CpBtn, 61}, {fg.FbBtn, 64}}) {
            QImage normal, hover;
            fg.imagePack().GetImage(language.base + id, normal);
            fg.imagePack().GetImage(language.base + id + 1, hover);
            EXPECT_EQ(button->Picture().convertToFormat(QImage::Format_ARGB32),
                      normal.convertToFormat(QImage::Format_ARGB32))
                << button->objectName().toStdString();
            EXPECT_EQ(button->OverPict().convertToFormat(QImage::Format_ARGB32),
                      hover.convertToFormat(QImage::Format_ARGB32));
        }
    }
    // The language buttons are there to be pressed, and the bars report what they show.
    EXPECT_TRUE(fg.engBtn->isVisible() && fg.engBtn->Enabled());
    EXPECT_TRUE(fg.secondlangBtn->isVisible() && fg.secondlangBtn->Enabled());
    fg.total_progress->SetMax(200);
    fg.total_progress->SetPosition(50);
    QAccessibleValueInterface* value =
        QAccessible::queryAccessibleInterface(fg.total_progress)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toLongLong(), 50);
    EXPECT_EQ(value->maximumValue().toLongLong(), 200);
    EXPECT_EQ(value->minimumValue().toLongLong(), 0);
    // A screen reader's press is a click; a disabled button takes none.
    QSignalSpy website(fg.WebsiteBtn, &TImgBtn::clicked);
    QAccessible::queryAccessibleInterface(fg.WebsiteBtn)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(website.count(), 1);
    fg.StartBtn->SetEnabled(false);
    QSignalSpy play(fg.StartBtn, &TImgBtn::clicked);
    QAccessible::queryAccessibleInterface(fg.StartBtn)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(play.count(), 0);
}

// Tab walks from Play through the commands and links to the corner buttons; Space and Enter
// press the button the player chose; the focus Qt hands out on activation presses nothing.
TEST_F(WindowAccess, TabMovesAVisibleFocusAndSpaceOrEnterPressIt) {
    TMainForm& fg = start();
    fg.StartBtn->setFocus(Qt::TabFocusReason);
    std::vector<QString> order{fg.focusWidget()->objectName()};
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(fg.focusWidget(), Qt::Key_Tab);
        order.push_back(fg.focusWidget()->objectName());
    }
    EXPECT_EQ(order,
              (std::vector<QString>{"StartBtn", "FullCheckBtn", "CancelBtn", "WebsiteBtn", "CpBtn",
                                    "FbBtn", "engBtn", "secondlangBtn", "MinBtn", "CloseBtn"}));

    // The focused button shows it: its picture looks otherwise than unfocused.
    fg.CpBtn->setFocus(Qt::TabFocusReason);
    const QImage focused = fg.CpBtn->grab().toImage();
    fg.CpBtn->clearFocus();
    EXPECT_NE(focused, fg.CpBtn->grab().toImage());

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        fg.secondlangBtn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(fg.secondlangBtn, key);
        EXPECT_EQ(fg.languageBase(), 100);
        fg.engBtn->setFocus(Qt::BacktabFocusReason);
        QTest::keyClick(fg.engBtn, key);
        EXPECT_EQ(fg.languageBase(), 0);
    }
    // Focus given by the window's activation: Enter is the window's (Play), not Close's.
    fg.CloseBtn->setFocus(Qt::ActiveWindowFocusReason);
    QTest::keyClick(fg.CloseBtn, Qt::Key_Return);
    EXPECT_TRUE(launcher_->process.exits.empty());
    EXPECT_EQ(launcher_->process.started.size(), 1u) << "Enter plays";
}

// Close and Minimise take presses on the picture around their glyphs, not only on them, and
// light up while the pointer is anywhere over that target.
TEST_F(WindowAccess, CloseAndMinimiseHaveLargerTargetsThanTheirGlyphs) {
    TMainForm& fg = start();
    TMainForm& bg = *launcher_->background();
    TImgBtn& close = *fg.CloseBtn;
    const auto looksHovered = [&] {
        return close.State() == TImgBtn::Over && close.Picture() == close.OverPict();
    };
    // Over the target beside the glyph, onto the glyph and back, then away: the hover look
    // stays while the pointer is anywhere over the target, in whichever order the two
    // windows hear of it.
    QTest::mouseMove(&bg, close.geometry().topLeft() + QPoint(-3, -2));
    EXPECT_TRUE(looksHovered());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&close, &enter);
    QEvent leaveWindow(QEvent::Leave);
    QCoreApplication::sendEvent(&bg, &leaveWindow);
    EXPECT_TRUE(looksHovered()) << "on the glyph now";
    QTest::mouseMove(&bg, close.geometry().bottomRight() + QPoint(3, 2));
    QEvent leaveButton(QEvent::Leave);
    QCoreApplication::sendEvent(&close, &leaveButton);
    EXPECT_TRUE(looksHovered()) << "back beside the glyph";
    QTest::mouseMove(&bg, close.geometry().topLeft() + QPoint(-40, 30));
    EXPECT_EQ(close.State(), TImgBtn::Up);
    EXPECT_EQ(close.Picture(), close.UpPict());

    const QPoint beside = fg.CloseBtn->geometry().topLeft() + QPoint(-4, -3);
    QTest::mouseClick(&fg, Qt::LeftButton, {}, beside);
    EXPECT_EQ(launcher_->process.exits, std::vector<int>{0});
    const QPoint belowMinimise = fg.MinBtn->geometry().bottomLeft() + QPoint(2, 4);
    QTest::mouseClick(&fg, Qt::LeftButton, {}, belowMinimise);
    EXPECT_TRUE(processEventsUntil([&] { return fg.isHidden(); }));
    EXPECT_TRUE(launcher_->background()->isMinimized());
}

// A status line that is too long keeps its prefix and the file name and gives up the middle of
// the path; a plain text shrinks, then ends in an ellipsis; nothing is drawn beyond the frame.
TEST(FittedLabelTest, LongTextsKeepWhatMattersWithinTheFrame) {
    const QString prefix = QStringLiteral("Descargando ");
    const QString deep = QStringLiteral(
        "TIERRAS HELADAS DEL NORTE LEJANO/CUEVAS PROFUNDAS Y OSCURAS/TEXTURAS/texturas_de_ai.pak");
    struct Case {
        const char* what;
        QString text;
        int prefixLength;
        int width;
        QString startsWith, endsWith;
        bool smaller;
    };
    const Case cases[] = {
        {"fits: drawn whole", prefix + "a/b.pak", static_cast<int>(prefix.size()), 344,
         prefix + "a/b.pak", "b.pak", false},
        {"a deep path: the middle goes", prefix + deep, static_cast<int>(prefix.size()), 460,
         prefix + "TIERRAS", "texturas_de_ai.pak", false},
        {"no room for folders: the file name stays", prefix + deep, static_cast<int>(prefix.size()),
         190, prefix + QChar(0x2026) + "/", "_ai.pak", false},
        {"a plain text shrinks first", "Another update of this game is running.", 0, 190,
         "Another update", "running.", true},
        {"a plain text far too long ends in an ellipsis",
         "Another update of this game is running. This one goes on when it ends.", 0, 200,
         "Another update", QString(QChar(0x2026)), true},
    };
    for (const Case& c : cases) {
        FittedLabel label;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        label.setFont(font);
        label.resize(c.width, 15);
        label.setText(c.text);
        label.setPrefixLength(c.prefixLength);
        const QString shown = label.shownText();
        EXPECT_TRUE(shown.startsWith(c.startsWith)) << c.what << ": " << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.endsWith)) << c.what << ": " << shown.toStdString();
        QFont drawn = font;
        drawn.setPixelSize(label.shownPixelSize());
        EXPECT_LE(QFontMetrics(drawn).horizontalAdvance(shown), c.width) << c.what;
        EXPECT_EQ(label.shownPixelSize() < 11, c.smaller)
            << c.what << ": " << shown.toStdString() << " at " << label.shownPixelSize();
        EXPECT_EQ(label.text(), c.text) << c.what << ": the whole text stays the label's";
    }
}

// With the server down on an empty folder, Play says that the game is not installed and why; a
// full check cannot install it then.
TEST(WindowFailureTexts, PlayOnAMissingGameWhileTheServerIsDownSaysSo) {
    LauncherSettings settings;
    settings.server = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/";
    LauncherFixture launcher(settings);
    launcher.createWindows();
    ASSERT_NE(launcher.foreground(), nullptr);
    launcher.waitForJob();
    launcher.boxes.boxes.clear();
    launcher.foreground()->StartBtnClick();
    ASSERT_EQ(launcher.boxes.boxes.size(), 1u) << launcher.boxes.dump();
    const QString& text = launcher.boxes.boxes[0].text;
    EXPECT_TRUE(
        text.startsWith("The game is not installed yet, and the update server could not "
                        "give the files to install it ("))
        << text.toStdString();
    EXPECT_FALSE(text.contains("full check")) << text.toStdString();
    EXPECT_TRUE(launcher.process.started.empty());
}

}  // namespace
}  // namespace quarnel::test
