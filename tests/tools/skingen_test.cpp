// Checks the launcher's skin as the window will use it: sizes from the window layout, alpha
// rules of the window region and colour key, distinct looks, legible labels, progress layers
// that line up, and output that is the same on every run.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "skingen/Skin.h"
#include "skingen/SkinFont.h"
#include "skingen/SkinWriter.h"
#include "skingen/XorStrip.h"

using namespace quarnel::skin;

namespace {

// The name ties this table to the skin's layout entries: LayoutPicturesFitTheirControls uses it to
// look up both the expected properties and the picture files, so a name here must also be a key of
// that test's properties map or at() throws.
struct ControlSize {
    const char* control;
    int width;
    int height;
};

// Sizes of the controls from the window layout.
const ControlSize kControls[] = {
    {"CloseBtn", 13, 11},        {"MinBtn", 13, 11},        {"WebsiteBtn", 102, 27},
    {"CpBtn", 102, 27},          {"FbBtn", 102, 27},        {"ForumBtn", 121, 21},
    {"engBtn", 19, 12},          {"secondlangBtn", 19, 12}, {"file_progress", 279, 26},
    {"total_progress", 279, 30},
};

// Places (left, top, width, height) of the controls the window shows.
const QRect kVisibleControls[] = {
    {249, 479, 279, 26},  {724, 140, 13, 11},  {249, 505, 279, 30}, {705, 162, 13, 11},
    {231, 434, 102, 27},  {451, 434, 102, 27}, {341, 434, 102, 27}, {278, 468, 233, 12},
    {618, 458, 146, 109}, {100, 481, 120, 31}, {225, 535, 344, 15}, {548, 468, 51, 12},
    {100, 518, 120, 31},  {534, 486, 69, 11},  {536, 514, 79, 11},
};

// Relative luminance on a scale from 0 for black to 1 for white. Each sRGB channel is first turned
// back into linear light, because the weights, which add up to 1, only hold for linear values.
double luminance(QRgb c) {
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// The lighter colour always goes on top, so the order of the arguments does not matter. The result
// runs from 1 for equal luminance to 21 for black on white, which is 1.05 / 0.05.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Mean difference of the colour channels over the pixels both pictures show.
double meanDifference(const QImage& a, const QImage& b) {
    // The loops run over the size of a, so b must be at least as large. The callers pass looks of
    // one button or frames of one strip.
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Only pixels that are fully opaque in both pictures count; soft edges and transparent
            // corners would otherwise blur the measure with colours that hardly show.
            if (qAlpha(p) < 255 || qAlpha(q) < 255) {
                continue;
            }
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
            ++count;
        }
    }
    // Three channels were added per pixel, hence the 3. One shared pixel that differs by 30 in red
    // alone gives 30 / 3 = 10. With no shared opaque pixel the result is 0, which fails the
    // callers' "greater than" checks.
    return count ? sum / (3.0 * count) : 0.0;
}

// Fine detail: the mean step of the colour channels between horizontally neighbouring opaque
// pixels (the picture against itself shifted by one).
double detail(const QImage& image) {
    const int w = image.width() - 1;
    return meanDifference(image.copy(0, 0, w, image.height()), image.copy(1, 0, w, image.height()));
}

// Two numbers that tell a greyed look from a coloured one: a grey pixel has chroma 0 whatever its
// lightness.
struct Tone {
    double lightness;  // mean of the channels
    double chroma;     // mean of max - min channel
};

Tone toneOf(const QImage& image) {
    double light = 0;
    double chroma = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) < 255) {
                continue;
            }
            // For a pixel of 200, 100, 60 the spread is 200 - 60 = 140, and the lightness added
            // below is 360 / 3 = 120.
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            light += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
            chroma += hi - lo;
            ++count;
        }
    }
    return {light / count, chroma / count};
}

// An ASSERT cannot be used in a function that returns a value, so a file that does not open is
// recorded as a failure and the caller goes on with empty bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// KEY=FILE lines of a list, comments skipped.
std::vector<std::pair<QString, QString>> readList(const QString& path) {
    std::vector<std::pair<QString, QString>> out;
    for (const QByteArray& raw : readAll(path).split('\n')) {
        // Trimming also drops the carriage return of a list saved with Windows line ends, which
        // would otherwise become part of the file name.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        // The first equals sign splits the line, so a later one stays in the file part. Requiring
        // a position above 0 rejects both a line without the sign and one with an empty key.
        const qsizetype eq = line.indexOf('=');
        EXPECT_GT(eq, 0) << line.toStdString();
        out.emplace_back(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

// The skin is built once for the whole suite and handed to the tests as a const reference, so no
// test can change what the next one sees.
class SkinTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The font family is chosen before the first buildSkin(), so the second build in
        // SameBytesOnEveryRun works under the same choice.
        chooseSkinFontFamily(QStringLiteral(QUARNEL_SKIN_FONT_DIR));
        skin_ = new Skin(buildSkin());
    }
    static void TearDownTestSuite() {
        // This runs inside RUN_ALL_TESTS(), so the pictures are freed while the QGuiApplication in
        // main() still exists.
        delete skin_;
        skin_ = nullptr;
    }
    static const Skin& skin() { return *skin_; }

    // Finds a picture's file by its pack id. An unknown id marks the running test as failed and
    // yields an empty name, since a helper that returns a value cannot abort the test.
    static QString packFile(int id) {
        for (const PackEntry& e : skin().pack) {
            if (e.id == id) {
                return e.file;
            }
        }
        ADD_FAILURE() << "no pack picture " << id;
        return {};
    }
    // Finds the file given to one property of one control. A missing entry comes back as nullopt
    // and is not itself recorded as a failure, unlike in packFile().
    static std::optional<QString> layoutFile(const char* control, const char* property) {
        for (const LayoutEntry& e : skin().layout) {
            if (e.control == QLatin1String(control) && e.property == QLatin1String(property)) {
                return e.file;
            }
        }
        return std::nullopt;
    }

    // Every button with its looks (normal first), from the layout and the pack.
    static std::vector<std::vector<QString>> buttonLooks() {
        std::vector<std::vector<QString>> groups;
        for (const char* control : {"CloseBtn", "MinBtn", "WebsiteBtn", "CpBtn", "FbBtn",
                                    "ForumBtn", "engBtn", "secondlangBtn"}) {
            // UpPict goes first because the tests take the front of each group as the normal look
            // and compare the others with it.
            groups.push_back({*layoutFile(control, "UpPict"), *layoutFile(control, "OverPict"),
                              *layoutFile(control, "DownPict")});
        }
        // Base 0 and base 100 are the two languages. The ids are not in order of look: 53 and 56
        // come first as the normal looks, and 52 and 55 go last. With the eight layout buttons
        // this makes 14 groups.
        for (const int base : {0, 100}) {
            groups.push_back({packFile(base + 50), packFile(base + 51)});
            groups.push_back({packFile(base + 53), packFile(base + 54), packFile(base + 52)});
            groups.push_back({packFile(base + 56), packFile(base + 57), packFile(base + 55)});
        }
        return groups;
    }

  private:
    static inline Skin* skin_ = nullptr;
};

TEST_F(SkinTest, SameBytesOnEveryRun) {
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    writeSkin(skin(), first.path());
    writeSkin(buildSkin(), second.path());
    const QStringList files = QDir(first.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QDir(second.path()).entryList(QDir::Files, QDir::Name));
    // The pictures, pack.txt, pack@2x.txt, layout.txt, layout@2x.txt and preview.png.
    EXPECT_EQ(files.size(), static_cast<qsizetype>(skin().pictures.size()) + 5);
    for (const QString& f : files) {
        EXPECT_EQ(readAll(first.filePath(f)), readAll(second.filePath(f))) << f.toStdString();
    }
}

TEST_F(SkinTest, PackHoldsTheWindowAndBothLanguages) {
    std::set<int> ids;
    for (const PackEntry& e : skin().pack) {
        EXPECT_TRUE(ids.insert(e.id).second) << "id twice: " << e.id;
    }
    std::set<int> expected{-1};
    // 50-57: Cancel, Full Check, Play; 58-66: the three link buttons in the language's words.
    for (int i = 50; i <= 66; ++i) {
        expected.insert(i);
        expected.insert(100 + i);
    }
    EXPECT_EQ(ids, expected);

    const QImage& window = skin().picture(packFile(-1));
    EXPECT_EQ(window.size(), QSize(800, 600));
    EXPECT_TRUE(window.hasAlphaChannel());
    for (const int base : {0, 100}) {
        for (int offset = 50; offset <= 54; ++offset) {
            EXPECT_EQ(skin().picture(packFile(base + offset)).size(), QSize(120, 31)) << offset;
        }
        for (int offset = 55; offset <= 57; ++offset) {
            EXPECT_EQ(skin().picture(packFile(base + offset)).size(), QSize(146, 109)) << offset;
        }
    }
    // The two languages show different words.
    EXPECT_NE(skin().picture(packFile(56)), skin().picture(packFile(156)));
    EXPECT_NE(skin().picture(packFile(50)), skin().picture(packFile(150)));
}

TEST_F(SkinTest, LayoutPicturesFitTheirControls) {
    const std::map<std::string, std::set<std::string>> properties{
        {"CloseBtn", {"Picture", "OverPict", "DownPict", "UpPict"}},
        {"MinBtn", {"Picture", "OverPict", "DownPict", "UpPict"}},
        {"WebsiteBtn", {"Picture", "OverPict", "DownPict", "UpPict"}},
        {"CpBtn", {"Picture", "OverPict", "DownPict", "UpPict"}},
        {"FbBtn", {"Picture", "OverPict", "DownPict", "UpPict"}},
        {"ForumBtn", {"OverPict", "DownPict", "UpPict"}},
        {"engBtn", {"OverPict", "DownPict", "UpPict"}},
        {"secondlangBtn", {"OverPict", "DownPict", "UpPict"}},
        {"file_progress", {"Background", "Bar", "Decoration", "Peak"}},
        {"total_progress", {"Background", "Bar", "Decoration", "Peak"}},
    };
    std::map<std::string, std::set<std::string>> given;
    for (const LayoutEntry& e : skin().layout) {
        // A false second means the same control and property were listed twice, which the
        // comparison of whole maps below could not show.
        EXPECT_TRUE(given[e.control.toStdString()].insert(e.property.toStdString()).second);
    }
    // Comparing whole maps fails on a missing entry and also on an extra one, such as a Picture
    // for ForumBtn, which has none.
    EXPECT_EQ(given, properties);

    for (const ControlSize& c : kControls) {
        const QSize size(c.width, c.height);
        for (const std::string& property : properties.at(c.control)) {
            const QImage& image = skin().picture(*layoutFile(c.control, property.c_str()));
            if (property == "Peak") {
                // The bar squeezes a peak of odd width; it must also fit the bar's height.
                EXPECT_EQ(image.width() % 2, 0) << c.control;
                EXPECT_LE(image.height(), c.height) << c.control;
            } else {
                EXPECT_EQ(image.size(), size) << c.control << "." << property;
            }
        }
    }
}

// The pictures drawn at 2x are the 1x design at twice the resolution: halved they match the 1x
// picture, yet they hold detail that an enlarged 1x picture lacks; their files name the bytes of
// the 1x file they stand for, and every look of a button keeps one outline.
TEST_F(SkinTest, PicturesAt2xAreTheSameDesignDrawnFiner) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    writeSkin(skin(), out.path());
    ASSERT_EQ(readList(out.filePath("layout@2x.txt")).size(), skin().layout2x.size());
    ASSERT_EQ(readList(out.filePath("pack@2x.txt")).size(), skin().pack2x.size());
    // Each 2x file with the 1x file it stands for, from the layout and from the pack.
    std::vector<std::pair<QString, QString>> pairs;
    std::set<std::string> controls;
    for (const LayoutEntry& e : skin().layout2x) {
        controls.insert(e.control.toStdString());
        const std::optional<QString> file1x =
            layoutFile(e.control.toLatin1().constData(), e.property.toLatin1().constData());
        ASSERT_TRUE(file1x) << (e.control + '.' + e.property).toStdString();
        pairs.emplace_back(*file1x, e.file);
    }
    std::set<int> ids;
    for (const PackEntry& e : skin().pack2x) {
        ids.insert(e.id);
        pairs.emplace_back(packFile(e.id), e.file);
    }
    EXPECT_EQ(controls, (std::set<std::string>{"CloseBtn", "MinBtn", "WebsiteBtn", "CpBtn", "FbBtn",
                                               "ForumBtn", "engBtn", "secondlangBtn",
                                               "file_progress", "total_progress"}));
    EXPECT_EQ(skin().layout2x.size(), skin().layout.size()) << "every layout picture at 2x";
    std::set<int> expectedIds{-1};  // the window picture
    for (const int base : {0, 100}) {
        for (int id = base + 50; id <= base + 66; ++id) {
            expectedIds.insert(id);
        }
    }
    EXPECT_EQ(ids, expectedIds);
    // The hover strips (in no list) name their 1x strips too.
    for (const char* language : {"en", "es"}) {
        const QString strip = QStringLiteral("start_hover_strip_%1").arg(QLatin1String(language));
        EXPECT_EQ(
            QImage(out.filePath(strip + "@2x.png")).text("Quarnel-Scaled-From-SHA256"),
            QString::fromLatin1(QCryptographicHash::hash(readAll(out.filePath(strip + ".png")),
                                                         QCryptographicHash::Sha256)
                                    .toHex()))
            << language;
    }
    for (const auto& [file1x, file2x] : pairs) {
        const std::string where = file2x.toStdString();
        const QImage& one = skin().picture(file1x);
        const QImage& two = skin().picture(file2x);
        ASSERT_EQ(two.size(), one.size() * 2) << where;

        // Halved, the 2x picture is close to the 1x one (the rims and glyphs of a few pixels
        // move by a fraction of one); and it is sharper than the 1x picture enlarged.
        const double halved = meanDifference(
            two.scaled(one.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), one);
        EXPECT_LT(halved, 16.0) << where;
        // (A bar's peak is a soft glow without an edge: finer pixels add nothing to see; its
        // background and bar are the window picture's smooth recess, cut from the 2x picture as
        // ProgressLayersRevealOnlyTheGroove shows.)
        if (!file2x.contains(QLatin1String("_peak")) &&
            !file2x.contains(QLatin1String("_background")) &&
            !file2x.contains(QLatin1String("_bar"))) {
            const QImage enlarged =
                one.scaled(two.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            EXPECT_GT(detail(two), 1.25 * detail(enlarged)) << where << ": only enlarged";
        }

        const QImage stored(out.filePath(file2x));
        const QByteArray digest =
            QCryptographicHash::hash(readAll(out.filePath(file1x)), QCryptographicHash::Sha256)
                .toHex();
        EXPECT_EQ(stored.text("Quarnel-Scaled-From-SHA256"), QString::fromLatin1(digest)) << where;
        EXPECT_EQ(stored.convertToFormat(QImage::Format_ARGB32),
                  two.convertToFormat(QImage::Format_ARGB32))
            << where;
    }
    for (const char* stem : {"close", "minimize", "lang_en", "lang_es", "website", "forum"}) {
        const QImage& normal = skin().picture(QString(stem) + "@2x.png");
        for (const char* look : {"_hover", "_pressed"}) {
            const QImage& other = skin().picture(QString(stem) + look + "@2x.png");
            for (int y = 0; y < normal.height(); ++y) {
                for (int x = 0; x < normal.width(); ++x) {
                    ASSERT_EQ(qAlpha(normal.pixel(x, y)) == 0, qAlpha(other.pixel(x, y)) == 0)
                        << stem << look << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(SkinTest, NoPictureHasAPureWhitePixel) {
    for (const NamedPicture& p : skin().pictures) {
        for (int y = 0; y < p.image.height(); ++y) {
            for (int x = 0; x < p.image.width(); ++x) {
                const QRgb c = p.image.pixel(x, y);
                // The mask drops the alpha byte, so white is caught at any opacity above 0. A
                // fully transparent pixel may hold white, as nothing of it is drawn.
                ASSERT_FALSE(qAlpha(c) > 0 && (c & 0xFFFFFFU) == 0xFFFFFFU)
                    << p.file.toStdString() << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(SkinTest, ButtonLooksShareOneOutlineWithTransparentCorners) {
    for (const std::vector<QString>& looks : buttonLooks()) {
        const QImage& first = skin().picture(looks.front());
        const int w = first.width();
        const int h = first.height();
        for (const QString& file : looks) {
            const QImage& image = skin().picture(file);
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(image.hasAlphaChannel());
            // Sizes are asserted before the pixel loops, because those read both pictures at the
            // same coordinates.
            ASSERT_EQ(image.size(), first.size());
            for (const QPoint corner :
                 {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
                EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
            }
            EXPECT_EQ(qAlpha(image.pixel(w / 2, h / 2)), 255);
            // The window region is cut from the fully transparent pixels of one look: every
            // look must be see-through at exactly the same pixels.
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Only "fully transparent or not" is compared. Alpha 40 in one look and 90 in
                    // another passes, while 0 against 1 fails, as that pixel would be cut from the
                    // region in one look only.
                    ASSERT_EQ(qAlpha(image.pixel(x, y)) == 0, qAlpha(first.pixel(x, y)) == 0)
                        << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(SkinTest, HoverPressedAndDisabledLooksStandOut) {
    for (const std::vector<QString>& looks : buttonLooks()) {
        const QImage& normal = skin().picture(looks.front());
        SCOPED_TRACE(looks.front().toStdString());
        for (std::size_t i = 1; i < looks.size(); ++i) {
            const QImage& other = skin().picture(looks[i]);
            // The threshold is in channel levels of 0 to 255, averaged over the shared opaque
            // pixels, so a change confined to a few pixels is not enough.
            EXPECT_GT(meanDifference(normal, other), 6.0) << looks[i].toStdString();
            // Disabled looks are known by their file name. They must lose over 40 percent of the
            // colour and be no lighter: with a normal chroma of 50, the disabled one must stay
            // below 30.
            if (looks[i].contains(QLatin1String("_disabled"))) {
                const Tone n = toneOf(normal);
                const Tone d = toneOf(other);
                EXPECT_LT(d.chroma, n.chroma * 0.6) << looks[i].toStdString();
                EXPECT_LE(d.lightness, n.lightness) << looks[i].toStdString();
            }
        }
    }
}

TEST_F(SkinTest, WindowPictureIsCarvedWithSoftEdges) {
    const QImage& window = skin().picture(packFile(-1));
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(799, 0), QPoint(0, 599), QPoint(799, 599), QPoint(200, 30)}) {
        // The whole pixel must be 0, colour bytes included. The last point, 200, 30, is no corner:
        // it checks that the top edge is carved as well.
        EXPECT_EQ(window.pixel(corner), 0U) << corner.x() << "," << corner.y();
    }
    int partial = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const int a = qAlpha(window.pixel(x, y));
            partial += (a > 0 && a < 255) ? 1 : 0;
        }
    }
    // Out of 480000 pixels more than 2000 must be partly transparent; a hard cut-out would have
    // none.
    EXPECT_GT(partial, 2000);
    // The foreground shows the picture under its controls: opaque there.
    for (const QRect& r : kVisibleControls) {
        // QRect's bottom() and right() are the last row and column inside, hence the <=. The
        // rectangle at 724, 140 of 13 by 11 covers columns 724 to 736 and rows 140 to 150.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                ASSERT_EQ(qAlpha(window.pixel(x, y)), 255) << "at " << x << "," << y;
            }
        }
    }
    // The window region also holds the part of the hidden browser panel inside the window; the
    // picture there must be fully transparent, or it would show as a stray patch.
    for (int y = 35; y < 52; ++y) {
        for (int x = 784; x < 800; ++x) {
            ASSERT_EQ(qAlpha(window.pixel(x, y)), 0) << "at " << x << "," << y;
        }
    }
}

TEST_F(SkinTest, LabelTextsStayLegibleOnTheWindowPicture) {
    const QImage& window = skin().picture(packFile(-1));
    const QRgb dim = qRgb(117, 119, 115);
    const QRgb bright = qRgb(135, 138, 133);
    const QFontMetrics small(skinFont(9));
    const QFontMetrics status(skinFont(11));
    // Status texts are centred; the longest fixed one must read well wherever it falls.
    const int longest =
        std::min(344, status.horizontalAdvance("Descargando lista de actualizaciones") + 4);
    struct Label {
        QRect rect;
        QRgb colour;
    };
    const Label labels[] = {
        {{278, 468, 233, 12}, dim},
        {{548, 468, 51, 12}, dim},
        {{225 + (344 - longest) / 2, 535, longest, 15}, bright},
        {{534, 486, std::min(69, small.horizontalAdvance("File Progress") + 2), 11}, dim},
        {{536, 514, std::min(79, small.horizontalAdvance("Total Progress") + 2), 11}, dim},
    };
    for (const Label& l : labels) {
        for (int y = l.rect.top(); y <= l.rect.bottom(); ++y) {
            for (int x = l.rect.left(); x <= l.rect.right(); ++x) {
                // Each pixel must reach the ratio on its own, since an average would let a bright
                // spot hide part of a letter. The alpha byte plays no part in contrast();
                // WindowPictureIsCarvedWithSoftEdges checks that these label areas are opaque.
                ASSERT_GE(contrast(l.colour, window.pixel(x, y)), 3.0) << "at " << x << "," << y;
            }
        }
    }
}

// The layers of each bar, at 1x and drawn at 2x (the groove and the peak's offset on the doubled
// grid).
TEST_F(SkinTest, ProgressLayersRevealOnlyTheGroove) {
    struct Bar {
        const char* control;
        QRect groove;  // in the control, in layout pixels
        int peakOffsetX;
        QPoint place;  // in the window
    };
    const auto file2x = [](const QString& file) {
        return QString(file).insert(file.size() - 4, QLatin1String("@2x"));
    };
    const Bar fileBar{"file_progress", QRect(8, 5, 263, 14), -11, QPoint(249, 479)};
    const Bar totalBar{"total_progress", QRect(8, 7, 263, 16), -11, QPoint(249, 505)};
    for (const auto& [barAtScale1, barScale] : {std::pair{fileBar, 1}, std::pair{fileBar, 2},
                                                std::pair{totalBar, 1}, std::pair{totalBar, 2}}) {
        // Named copies: a lambda below captures them (clang does not capture bindings).
        const Bar& layoutBar = barAtScale1;
        const int scale = barScale;
        SCOPED_TRACE(std::string(layoutBar.control) + " at " + std::to_string(scale) + "x");
        const Bar b{layoutBar.control,
                    QRect(layoutBar.groove.topLeft() * scale, layoutBar.groove.size() * scale),
                    layoutBar.peakOffsetX * scale, layoutBar.place * scale};
        const auto layer = [&](const char* property) -> const QImage& {
            const QString file = *layoutFile(b.control, property);
            return skin().picture(scale == 1 ? file : file2x(file));
        };
        const QImage& back = layer("Background");
        const QImage& bar = layer("Bar");
        const QImage& deco = layer("Decoration");
        const QImage& peak = layer("Peak");
        if (scale == 2) {
            EXPECT_EQ(peak.size(), skin().picture(*layoutFile(b.control, "Peak")).size() * 2);
        }
        EXPECT_FALSE(back.hasAlphaChannel());
        EXPECT_FALSE(bar.hasAlphaChannel());
        // The background is the window picture of the same scale at the bar's place.
        const QImage& window = skin().picture(scale == 1 ? packFile(-1) : file2x(packFile(-1)));
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
                  window.copy(QRect(b.place, back.size())).convertToFormat(QImage::Format_RGB32));
        int changedInside = 0;
        for (int y = 0; y < back.height(); ++y) {
            for (int x = 0; x < back.width(); ++x) {
                if (b.groove.contains(x, y)) {
                    changedInside += back.pixel(x, y) != bar.pixel(x, y) ? 1 : 0;
                } else {
                    ASSERT_EQ(back.pixel(x, y), bar.pixel(x, y)) << "at " << x << "," << y;
                }
            }
        }
        EXPECT_GT(changedInside, b.groove.width() * b.groove.height() * 8 / 10);
        EXPECT_EQ(qAlpha(deco.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(deco.pixel(deco.width() - 1, deco.height() - 1)), 0);
        // The peak is drawn centred peakOffsetX from the fill's edge: its brightest column
        // must sit on that edge.
        int brightest = -1;
        double best = -1;
        for (int x = 0; x < peak.width(); ++x) {
            double column = 0;
            for (int y = 0; y < peak.height(); ++y) {
                const QRgb p = peak.pixel(x, y);
                column += qAlpha(p) * (qRed(p) + qGreen(p) + qBlue(p));
            }
            if (column > best) {
                best = column;
                brightest = x;
            }
        }
        EXPECT_NEAR(brightest, peak.width() / 2 - b.peakOffsetX, scale);
    }
}

TEST_F(SkinTest, HoverStripCutsIntoBreathingFramesOfTheHoverLook) {
    for (const auto& [id, file] :
         {std::pair{57, "start_hover_strip_en.png"}, std::pair{157, "start_hover_strip_es.png"}}) {
        SCOPED_TRACE(file);
        const QImage& strip = skin().picture(QLatin1String(file));
        const QImage& hover = skin().picture(packFile(id));
        ASSERT_EQ(strip.size(), QSize(146, 109 * kStartHoverFrames));
        // Frame 0 is the top band as it is; each further band is XORed onto the frame before.
        const std::vector<QImage> frames = decodeXorStrip(strip, kStartHoverFrames);
        EXPECT_EQ(frames.front(), hover.convertToFormat(QImage::Format_ARGB32));
        double lowest = 1e9;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            lowest = std::min(lowest, meanDifference(frames[i], frames[i - 1]));
            EXPECT_GT(meanDifference(frames[i], hover), 0.0) << "frame " << i;
        }
        EXPECT_GT(lowest, 0.0);
        // Going round the loop the glow comes back: the last frame is close to the first.
        EXPECT_LT(meanDifference(frames.back(), frames.front()),
                  meanDifference(frames[kStartHoverFrames / 2], frames.front()));

        // The same strip drawn at 2x: frame 0 is the 2x hover picture, and every frame halved is
        // close to its 1x frame.
        QString file2x = QLatin1String(file);
        file2x.insert(file2x.size() - 4, QLatin1String("@2x"));
        const QImage& strip2x = skin().picture(file2x);
        ASSERT_EQ(strip2x.size(), strip.size() * 2);
        const std::vector<QImage> frames2x = decodeXorStrip(strip2x, kStartHoverFrames);
        QString hover2x = packFile(id);
        hover2x.insert(hover2x.size() - 4, QLatin1String("@2x"));
        EXPECT_EQ(frames2x.front(), skin().picture(hover2x).convertToFormat(QImage::Format_ARGB32));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_LT(meanDifference(frames2x[i].scaled(frames[i].size(), Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation),
                                     frames[i]),
                      16.0)
                << "frame " << i;
        }
    }
}

TEST(XorStrip, EncodesAndDecodesFramesWithTheFirstFramesAlpha) {
    std::vector<QImage> frames;
    for (int i = 0; i < 3; ++i) {
        QImage f(4, 2, QImage::Format_ARGB32);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Every channel depends on the frame number, so a frame decoded against the wrong
                // predecessor shows. Column 0 is transparent in all three frames, because decoding
                // gives each one the first frame's alpha.
                f.setPixel(x, y, qRgba(10 * i + x, 200 - 30 * i, 7 * y + i, x == 0 ? 0 : 255));
            }
        }
        frames.push_back(f);
    }
    const QImage strip = encodeXorStrip(frames);
    ASSERT_EQ(strip.size(), QSize(4, 6));
    // Band 1 holds frame 1 XOR frame 0 in its colour bytes, stored opaque.
    EXPECT_EQ(strip.pixel(2, 3), qRgba((12 ^ 2), (170 ^ 200), (8 ^ 7), 255));
    const std::vector<QImage> back = decodeXorStrip(strip, 3);
    ASSERT_EQ(back.size(), 3U);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i], frames[i]) << i;
    }
    // Six rows do not divide into four equal bands, so the frame count is refused.
    EXPECT_THROW(decodeXorStrip(strip, 4), std::invalid_argument);
}

TEST_F(SkinTest, CommittedAssetsMatchTheGenerator) {
    const QDir assets(QStringLiteral(QUARNEL_ASSETS_DIR));
    const auto pack = readList(assets.filePath("pack.txt"));
    // The lengths are asserted first because the loop indexes both lists together. The order of
    // entries counts too, not just their content.
    ASSERT_EQ(pack.size(), skin().pack.size());
    for (std::size_t i = 0; i < pack.size(); ++i) {
        EXPECT_EQ(pack[i].first.toInt(), skin().pack[i].id);
        EXPECT_EQ(pack[i].second, skin().pack[i].file);
    }
    const auto layout = readList(assets.filePath("layout.txt"));
    ASSERT_EQ(layout.size(), skin().layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const LayoutEntry& e = skin().layout[i];
        EXPECT_EQ(layout[i].first, e.control + '.' + e.property);
        EXPECT_EQ(layout[i].second, e.file);
    }
    // Every committed picture decodes, at the size the generator draws it.
    for (const NamedPicture& p : skin().pictures) {
        const QImage committed(assets.filePath(p.file));
        // A picture that is missing or does not decode is null and has size 0 by 0, so it fails
        // here. Pixels are not compared, so a change in drawing alone does not fail this test.
        EXPECT_EQ(committed.size(), p.image.size()) << p.file.toStdString();
        EXPECT_EQ(committed.hasAlphaChannel(), p.image.hasAlphaChannel()) << p.file.toStdString();
    }
    EXPECT_FALSE(QImage(assets.filePath("preview.png")).isNull());
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QGuiApplication is being constructed, so the variable
    // must be set before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Fonts need a live application object, so it is created before the tests run and outlives
    // them. It also takes Qt's own options out of argv before GoogleTest reads the rest.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
