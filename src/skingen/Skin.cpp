/*
 * Builds the launcher's whole set of pictures, together with the tables that say where each one is
 * used. buildSkin paints the window first, since the progress bars are cut from it, and then
 * drives a SkinBuilder through the language pictures, the layout's controls and the icons. Each
 * picture is stored under a file name, and the tables refer to it by that name: layout entries by
 * control and property, pack entries by number. Pictures drawn at 2x go into parallel tables and
 * also carry the name of their 1x file, so the two names must stay in step.
 */
#include "skingen/Skin.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "skingen/Background.h"
#include "skingen/ButtonShapes.h"
#include "skingen/ControlPanel.h"
#include "skingen/Icon.h"
#include "skingen/Layout.h"
#include "skingen/PictureFinish.h"
#include "skingen/Plaque.h"
#include "skingen/ProgressLayers.h"
#include "skingen/TinyButtons.h"
#include "skingen/XorStrip.h"

namespace quarnel::skin {

namespace {

// Pixels with less alpha than this are made fully transparent in button pictures.
constexpr int kButtonAlphaCut = 24;

// The fields are positional: size, chamfer, rim, largest letter size, letter spacing. Website,
// Account and Community share this style, so all three are drawn at the size of kWebsiteBtn.
const PlaqueStyle kLinkStyle{layout::kWebsiteBtn.size(), kLinkChamfer, 2.5, 13, 1.2};
// Serves Cancel and Full Check alike, both at the size of kCancelBtn.
const PlaqueStyle kActionStyle{layout::kCancelBtn.size(), kActionChamfer, 3.0, 14, 1.2};
const PlaqueStyle kForumStyle{layout::kForumBtn.size(), kForumChamfer, 2.0, 12, 1.2};

const char* suffixOf(Look look) {
    switch (look) {
        case Look::Normal:
            return "";
        case Look::Hover:
            return "_hover";
        case Look::Pressed:
            return "_pressed";
        case Look::Disabled:
            return "_disabled";
    }
    // Reached only by a value outside the enumerators above; without it such a value would run off
    // the end of the function.
    return "";
}

// The file of the picture drawn at 2x for the 1x file `file1x` (name.png): name@2x.png.
QString fileAt2x(const QString& file1x) {
    QString file = file1x;
    file.insert(file.size() - 4, QLatin1String("@2x"));
    return file;
}

// Collects the skin while it is built. The adding methods return or reuse the file name they
// stored a picture under, so a table entry cannot name a different file than the one just added.
// Nothing checks for a name used twice, and Skin::picture finds only the first, so stem, look and
// language together must be unique.
class SkinBuilder {
  public:
    Skin skin;

    // Adds a button picture; returns its file name.
    QString button(const QString& stem, Look look, const QString& language, const QImage& image) {
        // The parts go in the order stem, look, language: "cancel", Hover and "es" give
        // cancel_hover_es.png. Layout buttons pass no language, which keeps website_hover.png
        // apart from the pack's website_hover_en.png.
        QString file = stem + QLatin1String(suffixOf(look));
        if (!language.isEmpty()) {
            file += QLatin1Char('_') + language;
        }
        file += QLatin1String(".png");
        skin.pictures.push_back({file, finishPicture(image, kButtonAlphaCut)});
        return file;
    }

    // The four layout looks of an image button that the layout gives pictures to.
    template <typename Paint>
    void layoutButton(const QString& control, const QString& stem, bool withPicture, Paint paint) {
        // Each look is painted once; the normal picture then serves both Picture and UpPict.
        const QString normal = button(stem, Look::Normal, {}, paint(Look::Normal));
        const QString hover = button(stem, Look::Hover, {}, paint(Look::Hover));
        const QString pressed = button(stem, Look::Pressed, {}, paint(Look::Pressed));
        // Without a Picture entry the normal look is still stored and named by UpPict.
        if (withPicture) {
            skin.layout.push_back({control, QStringLiteral("Picture"), normal});
        }
        skin.layout.push_back({control, QStringLiteral("OverPict"), hover});
        skin.layout.push_back({control, QStringLiteral("DownPict"), pressed});
        skin.layout.push_back({control, QStringLiteral("UpPict"), normal});
    }

    // A button picture drawn at 2x for the 1x file `file1x` (name.png): written as name@2x.png.
    QString button2x(const QString& file1x, const QImage& image) {
        const QString file = fileAt2x(file1x);
        // The third field ties the picture to its 1x file, which should already have been added
        // under exactly that name.
        skin.pictures.push_back({file, finishPicture(image, kButtonAlphaCut), file1x});
        return file;
    }

    // The same looks drawn at 2x, for the layout pictures that have them; `paint` takes the
    // look and the scale.
    template <typename Paint>
    void layoutButton2x(const QString& control, const QString& stem, bool withPicture,
                        Paint paint) {
        // Rebuilds the 1x name by the rule button() uses without a language. layoutButton must
        // therefore be called with the same stem, or the 2x picture would refer to a file that is
        // not in the skin; buildSkin does so for all eight buttons.
        const auto add = [&](Look look) {
            return button2x(stem + QLatin1String(suffixOf(look)) + QLatin1String(".png"),
                            paint(look, 2));
        };
        const QString normal = add(Look::Normal);
        const QString hover = add(Look::Hover);
        const QString pressed = add(Look::Pressed);
        if (withPicture) {
            skin.layout2x.push_back({control, QStringLiteral("Picture"), normal});
        }
        skin.layout2x.push_back({control, QStringLiteral("OverPict"), hover});
        skin.layout2x.push_back({control, QStringLiteral("DownPict"), pressed});
        skin.layout2x.push_back({control, QStringLiteral("UpPict"), normal});
    }

    // Pack pictures 50-57 of one language, `base` + 50 onwards.
    void languagePictures(int base, const QString& language, const QString& cancel,
                          const QString& fullCheck, const QString& start) {
        const QSize startSize = layout::kStartBtn.size();
        // The number is base plus offset: offset 51 is the Cancel hover look, 51 in English and
        // 151 in Spanish.
        const auto pack = [&](int offset, const QString& file) {
            skin.pack.push_back({base + offset, file});
        };
        // Cancel and Full Check, also drawn at 2x.
        const auto plaque = [&](int offset, const char* stem, const QString& words, Look look) {
            // The 1x file is added first, because its returned name feeds both the pack entry and
            // the name of the 2x picture.
            const QString file =
                button(stem, look, language, paintPlaque(kActionStyle, words, look));
            pack(offset, file);
            skin.pack2x.push_back(
                {base + offset, button2x(file, paintPlaque(kActionStyle, words, look, 2))});
        };
        // The offsets are a fixed numbering that the pack's reader relies on, and the looks do not
        // follow one pattern: Cancel has no disabled picture, while Full Check and Play start with
        // theirs.
        plaque(50, "cancel", cancel, Look::Normal);
        plaque(51, "cancel", cancel, Look::Hover);
        plaque(52, "fullcheck", fullCheck, Look::Disabled);
        plaque(53, "fullcheck", fullCheck, Look::Normal);
        plaque(54, "fullcheck", fullCheck, Look::Hover);
        // Play, also drawn at 2x.
        const auto play = [&](int offset, Look look) {
            const QString file =
                button("start", look, language, paintStartPlaque(startSize, start, look));
            pack(offset, file);
            skin.pack2x.push_back(
                {base + offset, button2x(file, paintStartPlaque(startSize, start, look, 1.0, 2))});
        };
        play(55, Look::Disabled);
        play(56, Look::Normal);
        play(57, Look::Hover);
        // The same hover look as an animation strip, also drawn at 2x: the glow along the rim
        // breathes.
        const auto strip = [&](int scale) {
            std::vector<QImage> frames;
            for (int i = 0; i < kStartHoverFrames; ++i) {
                // The glow swings between 1.0 and 0.10, inside the 0 to 1 that paintStartPlaque
                // takes. Frame 0 has 1.0, the same as the still hover picture, so the animation
                // can start from it without a jump. Step kStartHoverFrames would be 1.0 again and
                // is left out, so the loop closes without a doubled frame.
                const double glow =
                    0.55 + 0.45 * std::cos(2.0 * std::numbers::pi * i / kStartHoverFrames);
                // Frames are finished before they are packed, with the same alpha cut as the still
                // picture; the packed strip is stored as encodeXorStrip returns it.
                frames.push_back(finishPicture(
                    paintStartPlaque(startSize, start, Look::Hover, glow, scale), kButtonAlphaCut));
            }
            return encodeXorStrip(frames);
        };
        // The strips get no pack number and no layout entry, so they can be found only by this
        // name.
        const QString stripFile = QStringLiteral("start_hover_strip_") + language + ".png";
        skin.pictures.push_back({stripFile, strip(1)});
        skin.pictures.push_back({fileAt2x(stripFile), strip(2), stripFile});
    }

    // Pack pictures 58-66 of one language: Website, Account and Community, each normal, hover
    // and pressed, with the language's words (the layout's own pictures carry English ones).
    void linkPictures(int base, const QString& language, const QString& website,
                      const QString& account, const QString& community) {
        // Runs on through both loops: Website takes 58 to 60, Account 61 to 63 and Community 64 to
        // 66, plus the base. Reordering the stems or the looks would renumber the pictures.
        int id = base + 58;
        // The first element spells out std::pair so that the list's type can be deduced; the bare
        // braces after it then convert to that type.
        for (const auto& [stem, words] : {std::pair{QStringLiteral("website"), website},
                                          {QStringLiteral("account"), account},
                                          {QStringLiteral("community"), community}}) {
            for (const Look look : {Look::Normal, Look::Hover, Look::Pressed}) {
                const QString file =
                    button(stem, look, language, paintPlaque(kLinkStyle, words, look));
                skin.pack.push_back({id, file});
                // The number goes up only here, after the 1x entry has used it, so both tables
                // hold the same number for a picture.
                skin.pack2x.push_back(
                    {id++, button2x(file, paintPlaque(kLinkStyle, words, look, 2))});
            }
        }
    }

    // The four layers of a bar, cut from the window picture `window` and, drawn at 2x, from
    // `window2x`.
    void progressBar(const QString& control, const QString& stem, const QImage& window,
                     const QImage& window2x, const Place& place, const QRect& groove, Fill fill,
                     QSize peakSize, int peakOffsetX) {
        // Both calls take place and groove in layout pixels; only the window picture and the scale
        // differ. window2x must be the same window at exactly twice the size, or the crop would
        // miss the groove.
        const ProgressLayers layers =
            paintProgressLayers(window, place.rect(), groove, fill, peakSize, peakOffsetX);
        const ProgressLayers layers2x =
            paintProgressLayers(window2x, place.rect(), groove, fill, peakSize, peakOffsetX, 2);
        // The pointer to member picks the same layer out of the 1x and the 2x set, so the two
        // cannot be mixed up.
        const auto add = [&](const QString& property, const QString& part,
                             QImage ProgressLayers::*layer, bool opaque) {
            const auto finish = [opaque](const QImage& image) {
                // The cut of 1 keeps faint pixels that the button cut of 24 would remove, such as
                // the part of the glass gleam with alpha 18 and the outer halo of the peak.
                return opaque ? finishOpaquePicture(image) : finishPicture(image, 1);
            };
            const QString file = stem + QLatin1Char('_') + part + QLatin1String(".png");
            skin.pictures.push_back({file, finish(layers.*layer)});
            skin.layout.push_back({control, property, file});
            skin.pictures.push_back({fileAt2x(file), finish(layers2x.*layer), file});
            skin.layout2x.push_back({control, property, fileAt2x(file)});
        };
        add(QStringLiteral("Background"), QStringLiteral("background"), &ProgressLayers::background,
            true);
        add(QStringLiteral("Bar"), QStringLiteral("bar"), &ProgressLayers::bar, true);
        add(QStringLiteral("Decoration"), QStringLiteral("decoration"), &ProgressLayers::decoration,
            false);
        add(QStringLiteral("Peak"), QStringLiteral("peak"), &ProgressLayers::peak, false);
    }
};

}  // namespace

// Searches in order of adding and returns the first match. The reference points into the pictures
// vector, so it must not be kept while pictures are still being added.
const QImage& Skin::picture(const QString& file) const {
    for (const NamedPicture& p : pictures) {
        if (p.file == file) {
            return p.image;
        }
    }
    // An unknown name is an error and not an empty picture, so a misspelt file stops the caller at
    // once.
    throw std::out_of_range("no picture " + file.toStdString());
}

Skin buildSkin() {
    SkinBuilder b;
    // The finished picture, not the raw painting, is kept for the progress bars, so their crops
    // start from the same pixels as the stored background.
    const QImage window = finishPicture(paintBackground(), 1);
    b.skin.pictures.push_back({QStringLiteral("background.png"), window});
    // The window picture has the number -1, outside the ranges of both languages.
    b.skin.pack.push_back({-1, QStringLiteral("background.png")});
    // The window picture at 2x too: on a screen that scales by 2 it is most of what is seen.
    const QImage window2x = finishPicture(paintBackground(2), 1);
    b.skin.pictures.push_back(
        {QStringLiteral("background@2x.png"), window2x, QStringLiteral("background.png")});
    b.skin.pack2x.push_back({-1, QStringLiteral("background@2x.png")});
    b.languagePictures(0, QStringLiteral("en"), QStringLiteral("Cancel"),
                       QStringLiteral("Full Check"), QStringLiteral("PLAY"));
    // The base of 100 keeps the languages apart: English uses 50 to 66 and Spanish 150 to 166.
    b.languagePictures(100, QStringLiteral("es"), QStringLiteral("Cancelar"),
                       QStringLiteral("Comprobar"), QStringLiteral("JUGAR"));
    b.linkPictures(0, QStringLiteral("en"), QStringLiteral("Website"), QStringLiteral("Account"),
                   QStringLiteral("Community"));
    b.linkPictures(100, QStringLiteral("es"), QStringLiteral("Sitio web"), QStringLiteral("Cuenta"),
                   QStringLiteral("Comunidad"));

    // The groove comes from fileGrooveRect in window coordinates, and paintProgressLayers shifts
    // it to the bar. With a peak 48 wide, the comet's head lies at 24 minus the offset.
    b.progressBar(QStringLiteral("file_progress"), QStringLiteral("file_progress"), window,
                  window2x, layout::kFileProgress, fileGrooveRect(), Fill::Azure, QSize(48, 24),
                  layout::kFilePeakOffsetX);
    // The lambda is needed because layoutButton calls paint with the look alone, and a default
    // scale is not available through a function pointer. The 2x calls further down pass both
    // arguments and can take paintCloseButton itself.
    b.layoutButton(QStringLiteral("CloseBtn"), QStringLiteral("close"), true,
                   [](Look l) { return paintCloseButton(l); });
    b.progressBar(QStringLiteral("total_progress"), QStringLiteral("total_progress"), window,
                  window2x, layout::kTotalProgress, totalGrooveRect(), Fill::Gold, QSize(48, 26),
                  layout::kTotalPeakOffsetX);
    b.layoutButton(QStringLiteral("MinBtn"), QStringLiteral("minimize"), true,
                   [](Look l) { return paintMinimizeButton(l); });
    b.layoutButton(QStringLiteral("WebsiteBtn"), QStringLiteral("website"), true,
                   [](Look l) { return paintPlaque(kLinkStyle, QStringLiteral("Website"), l); });
    // This button and the two flags get no Picture entry, only the three state pictures; the 2x
    // calls below have to pass the same flag so that both tables list the same properties.
    b.layoutButton(QStringLiteral("ForumBtn"), QStringLiteral("forum"), false,
                   [](Look l) { return paintPlaque(kForumStyle, QStringLiteral("Forum"), l); });
    b.layoutButton(QStringLiteral("FbBtn"), QStringLiteral("community"), true,
                   [](Look l) { return paintPlaque(kLinkStyle, QStringLiteral("Community"), l); });
    b.layoutButton(QStringLiteral("CpBtn"), QStringLiteral("account"), true,
                   [](Look l) { return paintPlaque(kLinkStyle, QStringLiteral("Account"), l); });
    b.layoutButton(QStringLiteral("engBtn"), QStringLiteral("lang_en"), false,
                   [](Look l) { return paintFlagButton(Flag::English, l); });
    b.layoutButton(QStringLiteral("secondlangBtn"), QStringLiteral("lang_es"), false,
                   [](Look l) { return paintFlagButton(Flag::Spanish, l); });

    // The small buttons and the plaques with words gain most from a screen's double resolution.
    b.layoutButton2x(QStringLiteral("CloseBtn"), QStringLiteral("close"), true, paintCloseButton);
    b.layoutButton2x(QStringLiteral("MinBtn"), QStringLiteral("minimize"), true,
                     paintMinimizeButton);
    for (const auto& [control, stem, words] :
         {std::tuple{QStringLiteral("WebsiteBtn"), QStringLiteral("website"),
                     QStringLiteral("Website")},
          {QStringLiteral("FbBtn"), QStringLiteral("community"), QStringLiteral("Community")},
          {QStringLiteral("CpBtn"), QStringLiteral("account"), QStringLiteral("Account")}}) {
        // Holding words by reference is enough, as layoutButton2x calls paint only before it
        // returns and does not keep it.
        b.layoutButton2x(control, stem, true, [&words = words](Look l, int scale) {
            return paintPlaque(kLinkStyle, words, l, scale);
        });
    }
    b.layoutButton2x(QStringLiteral("ForumBtn"), QStringLiteral("forum"), false,
                     [](Look l, int scale) {
                         return paintPlaque(kForumStyle, QStringLiteral("Forum"), l, scale);
                     });
    b.layoutButton2x(QStringLiteral("engBtn"), QStringLiteral("lang_en"), false,
                     [](Look l, int scale) { return paintFlagButton(Flag::English, l, scale); });
    b.layoutButton2x(QStringLiteral("secondlangBtn"), QStringLiteral("lang_es"), false,
                     [](Look l, int scale) { return paintFlagButton(Flag::Spanish, l, scale); });

    // Each icon is painted at its own size, not shrunk from the larger one. The icons are in no
    // table and are reached by file name.
    b.skin.pictures.push_back({QStringLiteral("icon_256.png"), finishPicture(paintIcon(256), 1)});
    b.skin.pictures.push_back({QStringLiteral("icon_48.png"), finishPicture(paintIcon(48), 1)});
    return b.skin;
}

}  // namespace quarnel::skin
