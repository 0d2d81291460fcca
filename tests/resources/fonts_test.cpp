// Font registration from the bundle: the shipped font under "Trajan Pro" and the failure boxes.
#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include "resources/RegisterEmbeddedFont.h"
#include "resources/RegisterLanguageFonts.h"
#include "resources/ResourceTestSupport.h"
#include "resources/StringTable.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

QByteArray shippedFont() {
    return readBytes(QStringLiteral(QUARNEL_FONT_FILE));
}

// The keys are entry numbers of the string table; the tests below put the fonts of the two
// languages at 0 and 100.
BundleResource tableWith(std::map<std::uint16_t, QString> texts) {
    StringTable table;
    table.texts = std::move(texts);
    return BundleResource::stringTable(table.toResource());
}

// Runs `body`, which must show exactly one box "Failure" with `caption` and end with code 1.
template <typename Body>
void expectFailure(const char* caption, Body body) {
    ScopedResourceMessageBoxes boxes;
    // Turns the end of the process into a thrown ProcessEnded, which leaves `body` at the point of
    // failure and destroys its bundle on the way, so the recorded box can be checked here.
    ProcessEndTrap trap;
    try {
        body();
        ADD_FAILURE() << "the process did not end (" << caption << ")";
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.code, 1);
    }
    // ASSERT guards the access to boxes[0]. It returns from this helper only, so the caller goes
    // on with its next case.
    ASSERT_EQ(boxes.boxes.size(), 1u) << caption;
    EXPECT_EQ(boxes.boxes[0].text, "Failure");
    EXPECT_EQ(boxes.boxes[0].caption, caption);
    EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Error);
}

}  // namespace

TEST(Fonts, ShippedFontRegistersAsTrajanProForBothLanguages) {
    const StringTable shipped =
        StringTable::fromJson(readBytes(QStringLiteral(QUARNEL_STRINGS_JSON)));
    ScopedProcessBundle bundle(
        {BundleResource::stringTable(shipped.toResource()),
         BundleResource::withName(QStringLiteral("TrajanPro"), shippedFont())});
    ScopedResourceMessageBoxes boxes;
    RegisterLanguageFonts();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Trajan Pro")));
    QFont font(QStringLiteral("Trajan Pro"));
    font.setPixelSize(11);
    // QFontInfo names the family Qt really picked, so a substitute font would show up here.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Trajan Pro"));
}

TEST(Fonts, EveryFailureShowsItsBoxAndEndsWithExitCode1) {
    expectFailure("FindResource", [] {
        // The table names a font, but the bundle holds nothing besides the table, so the search
        // fails.
        ScopedProcessBundle bundle({tableWith({{0, "TrajanPro|Trajan Pro"}})});
        RegisterLanguageFonts();
    });
    expectFailure("FindResource", [] {
        // Entry 0 without a bar names the empty resource, which never exists.
        ScopedProcessBundle bundle(
            {tableWith({{0, "TrajanPro"}}),
             BundleResource::withName(QStringLiteral("TrajanPro"), shippedFont())});
        RegisterLanguageFonts();
    });
    expectFailure("FindResource", [] {
        // The second language names a font the bundle lacks.
        ScopedProcessBundle bundle(
            {tableWith({{0, "TrajanPro|Trajan Pro"}, {100, "Other|Other"}}),
             BundleResource::withName(QStringLiteral("TrajanPro"), shippedFont())});
        RegisterLanguageFonts();
    });
    // The resource is found and loaded, but its bytes are no font. Calling RegisterEmbeddedFont
    // directly needs no string table.
    expectFailure("AddFontMemResourceEx", [] {
        ScopedProcessBundle bundle(
            {BundleResource::withName(QStringLiteral("Broken"), QByteArray("not a font"))});
        RegisterEmbeddedFont(QStringLiteral("Broken"));
    });
    expectFailure("LoadResource", [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("launcher"));
        QByteArray file = fileWithBundle(
            {BundleResource::withName(QStringLiteral("Font"), QByteArray("font bytes"))});
        writeBytes(path, file);
        // Opened from a file so that the later change on disk reaches it: the entry is still
        // found, but its data no longer loads. Declared after `dir`, it is released before the
        // folder is removed.
        ScopedProcessBundle bundle(ResourceBundle::fromFile(path));
        file[file.indexOf("font bytes")] = 'F';  // changed on disk after the bundle was read
        writeBytes(path, file);
        RegisterEmbeddedFont(QStringLiteral("Font"));
    });
}

// Without an entry 0 there is no language to register, so no box appears, unlike an entry 0 that
// is present but has no bar.
TEST(Fonts, TableWithoutLanguagesRegistersNothing) {
    ScopedProcessBundle bundle({tableWith({{1, "no font entry at 0"}})});
    ScopedResourceMessageBoxes boxes;
    RegisterLanguageFonts();
    EXPECT_TRUE(boxes.boxes.empty());
}
