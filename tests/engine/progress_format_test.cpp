// Transfer and rate texts, and the order in which a display update reaches the display.
#include <gtest/gtest.h>

#include "engine/EngineHarness.h"
#include "engine/ports/DisplayUpdate.h"
#include "engine/ports/ProgressFormat.h"

using namespace quarnel;

// The unit is picked from the raw rate and the number is rounded afterwards, so a value just under
// a limit keeps the smaller unit: 999.6 reads "1000 B/s", while exactly 1000 reads "1 KB/s". MB/s
// is the largest unit, so 1e9 stays "1000.0 MB/s".
TEST(ProgressFormat, RateUnitsAndRounding) {
    const std::vector<std::pair<double, const char*>> cases = {
        {0, "0 B/s"},          {999.4, "999 B/s"},    {999.6, "1000 B/s"},     {1000, "1 KB/s"},
        {999999, "1000 KB/s"}, {1000000, "1.0 MB/s"}, {12345678, "12.3 MB/s"}, {1e9, "1000.0 MB/s"},
    };
    for (const auto& [rate, text] : cases) {
        EXPECT_EQ(formatRate(rate), QString::fromLatin1(text)) << rate;
    }
}

// Each side picks its own unit, and GB starts only above 1000000000, so that exact value still
// reads "1000 MB". The percentage is cut off, not rounded: 523 of 1260 is 41.5 and shows 41%. A
// total of zero or below gives 0%.
TEST(ProgressFormat, TransferTexts) {
    const std::vector<std::tuple<std::int64_t, std::int64_t, const char*>> cases = {
        {523000000, 1260000000, "523 MB of 1.3 GB (41%)"},
        {1000000000, 2000000000, "1000 MB of 2.0 GB (50%)"},
        {1000000001, 2000000000, "1.0 GB of 2.0 GB (50%)"},
        {0, 1000000000, "0 MB of 1000 MB (0%)"},
        {1500000, 3000000, "2 MB of 3 MB (50%)"},
        {5, 0, "0 MB of 0 MB (0%)"},    // nothing to fetch: no division
        {5, -1, "0 MB of -0 MB (0%)"},  // a launcher entry without a size
    };
    for (const auto& [received, total, text] : cases) {
        EXPECT_EQ(formatTransfer(received, total), QString::fromLatin1(text)) << received;
    }
    // The manifest text stays in MB with one decimal at any size and has no percentage.
    EXPECT_EQ(formatManifestTransfer(1234567, 4000000), QStringLiteral("1.2 MB of 4.0 MB"));
    EXPECT_EQ(formatManifestTransfer(50, 1), QStringLiteral("0.0 MB of 0.0 MB"));
}

TEST(DisplayUpdate, AppliesInOrderAndFeedsTheTaskbarTheMaximumBeforeItChanges) {
    test::RecordingDisplay display;
    test::RecordingTaskbar taskbar;
    // The old maximum must differ from the new one, or the taskbar check below could not tell
    // which of the two was passed on.
    display.totalMaximum = 500;
    DisplayUpdate update;
    // The maximum is set first here, yet the position is applied first: the order belongs to
    // applyDisplayUpdate, not to the setter calls.
    update.setTotalMax(1000).setTotalPosition(250).setStatus(StatusLine::downloading("a"));
    applyDisplayUpdate(update, display, &taskbar);
    ASSERT_EQ(taskbar.values.size(), 1u);
    EXPECT_EQ(taskbar.values[0], std::make_pair(std::uint64_t{250}, std::uint64_t{500}));
    EXPECT_EQ(display.totalMaximum, 1000);
    EXPECT_EQ(display.statusTag, -4);
    EXPECT_EQ(display.lines.back(), StatusLine::downloading("a"));
    // Applied fields are cleared: a second apply changes nothing.
    applyDisplayUpdate(update, display, &taskbar);
    EXPECT_EQ(taskbar.values.size(), 1u);
    EXPECT_EQ(display.lines.size(), 1u);
    // Emptying the status keeps its tag.
    update.clearStatus();
    // A null taskbar is accepted. The emptied status still counts as a change, so a blank line
    // reaches the display.
    applyDisplayUpdate(update, display, nullptr);
    EXPECT_EQ(display.lines.back(), StatusLine{});
    // An empty StatusLine has tag 0 by itself, so -4 here shows that clearing sends no tag at all.
    EXPECT_EQ(display.statusTag, -4);
    EXPECT_EQ(display.tags.size(), 1u);
}

TEST(DisplayLines, AreWordedWhenDrawnInTheLanguageOfThatMoment) {
    LanguageTexts texts(test::englishTestTexts());
    const StatusLine downloading = StatusLine::downloading("Data/a b.pak");
    const StatusLine checking = StatusLine::of(textChecking);
    EXPECT_EQ(downloading.render(texts), QStringLiteral("Downloading Data/a b.pak"));
    EXPECT_EQ(checking.render(texts), QStringLiteral("Checking files"));
    EXPECT_EQ(StatusLine{}.render(texts), QString());
    EXPECT_EQ(downloading.tag(), -4);
    EXPECT_EQ(checking.tag(), 1);
    EXPECT_EQ(StatusLine{}.tag(), 0);

    // The same line drawn after a switch reads in the new language.
    QStringList other = test::englishTestTexts();
    other[textDownloading] = QStringLiteral("Descargando ");
    texts.replace(other);
    EXPECT_EQ(downloading.render(texts), QStringLiteral("Descargando Data/a b.pak"));

    // A retry's line carries its figures into either language.
    const StatusLine retry = StatusLine::retrying(true, 1, 2, 4);
    // The first argument picks the wording: true for a server that does not answer, false for a
    // broken connection. The rest are the wait in seconds, the try and the number of tries.
    EXPECT_EQ(retry.render(texts),
              QStringLiteral("The update server is not answering, retrying in 1 s, try 2 of 4"));
    EXPECT_EQ(retry.tag(), textRetryStalled);
    EXPECT_EQ(StatusLine::retrying(false, 4, 4, 4).render(texts),
              QStringLiteral("The connection to the update server broke off, retrying in 4 s, try "
                             "4 of 4"));
    texts.replaceFailureTexts(100, {});
    // This is the object built before the switch, so its figures 1, 2 and 4 are stored and only
    // worded on render.
    EXPECT_EQ(retry.render(texts), QStringLiteral("El servidor de actualizaciones no responde, "
                                                  "nuevo intento en 1 s, intento 2 de 4"));
    EXPECT_EQ(StatusLine::of(textNotAnswering).render(texts),
              QStringLiteral("El servidor de actualizaciones no responde"));

    // The list's transfer line takes its total from the bar; the files' line from the job.
    EXPECT_EQ(TransferLine::list(1234567).render(4000000), QStringLiteral("1.2 MB of 4.0 MB"));
    // The 4000000 passed to render is ignored here, since this line carries its own total of 1000.
    EXPECT_EQ(TransferLine::files(500, 1000).render(4000000), formatTransfer(500, 1000));
    EXPECT_EQ(TransferLine{}.render(4000000), QString());
    EXPECT_EQ(RateLine::of(1500).render(), QStringLiteral("2 KB/s"));
    // A rate that was never set draws nothing, whereas formatRate(0) gives "0 B/s".
    EXPECT_EQ(RateLine{}.render(), QString());
}
