#pragma once
#include <QImage>
#include <QString>
#include <vector>

namespace quarnel::skin {

// One picture of the skin and the file it is written to.
struct NamedPicture {
    QString file;
    QImage image;  // 8-bit RGBA, or 8-bit RGB for opaque progress-bar layers
    // For a picture drawn at 2x: the file of the 1x picture it stands for (its digest goes into
    // the 2x file, see resources/ScaledPictures.h); empty for every other picture.
    QString scaledFrom = {};
};

// A picture of the image pack: its id and file.
struct PackEntry {
    int id;
    QString file;
};

// A picture of the window layout: which property of which control receives which file.
struct LayoutEntry {
    QString control;
    QString property;
    QString file;
};

// Every picture of the launcher's skin with the lists that place them.
struct Skin {
    std::vector<NamedPicture> pictures;
    std::vector<PackEntry> pack;
    std::vector<LayoutEntry> layout;
    // The layout pictures drawn at 2x too (every button's and the progress bars' layers), each
    // with its 2x file.
    std::vector<LayoutEntry> layout2x;
    // The image pack's pictures that also come drawn at 2x, under the same ids (a pack of their
    // own, resource 2 of the bundle).
    std::vector<PackEntry> pack2x;

    // The picture written to `file`; throws std::out_of_range for an unknown name.
    const QImage& picture(const QString& file) const;
};

// Frames of the optional animation strips `start_hover_strip_en.png` and `_es.png` (the Start
// button's hover look with a breathing glow; frame 0 is picture 57 / 157 itself), each also drawn
// at 2x (`start_hover_strip_en@2x.png`, frame 0 the 2x picture 57 / 157).
inline constexpr int kStartHoverFrames = 8;

// Draws the whole skin. Needs a QGuiApplication (for fonts) and chooseSkinFontFamily first.
Skin buildSkin();

}  // namespace quarnel::skin
