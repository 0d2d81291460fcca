// Strings that share one allocation: each must behave as an ordinary QString once made (outlive
// the maker, stay zero-terminated, change without touching its neighbours).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/record/SharedPaths.h"

using namespace quarnel;

TEST(SharedPaths, EachStringIsAnOrdinaryQString) {
    const std::vector<std::string> texts = {"Data/a.txt",  "",        "Data\\deep\\b.pak",
                                            "Grüße/ü.txt", "game.sh", "one more than the room"};
    std::vector<QString> made;
    {
        // Room for all but the last (which gets its own allocation), as a plan's reader asks.
        std::size_t units = 0;
        for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
            units += texts[i].size();
        }
        SharedPaths paths(units, texts.size() - 1);
        for (const std::string& text : texts) {
            made.push_back(paths.make(text));
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(made[i], QString::fromUtf8(texts[i].c_str()));
        EXPECT_EQ(
            std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(made[i].utf16())),
            static_cast<std::size_t>(made[i].size()));
    }
    // A change detaches: the neighbours keep their text.
    made[0].append(QStringLiteral("-changed"));
    made[2].replace(QLatin1Char('\\'), QLatin1Char('/'));
    EXPECT_EQ(made[0], QStringLiteral("Data/a.txt-changed"));
    EXPECT_EQ(made[2], QStringLiteral("Data/deep/b.pak"));
    EXPECT_EQ(made[4], QStringLiteral("game.sh"));
    // The last holder of the block may change it in place.
    QString last = made[4];
    made.clear();
    last.append(QStringLiteral(" and a good deal more text than was left behind it"));
    EXPECT_EQ(last, QStringLiteral("game.sh and a good deal more text than was left behind it"));
}
