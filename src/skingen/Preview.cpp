/*
 * Assembles a still image of the window from a Skin's pictures. Two lookups find a picture, one by
 * control and property in the layout table, the other by number in the pack, and both throw when
 * the entry is absent. composePreview paints a desktop gradient, then the window background, then
 * controls and labels on top at their Layout positions; progressBar builds each bar in its own
 * buffer first.
 */
#include "skingen/Preview.h"

#include <QPainter>

#include "skingen/Layout.h"
#include "skingen/SkinFont.h"

namespace quarnel::skin {

namespace {

// The first matching entry wins. Throwing means a skin without one of the expected entries yields
// no preview instead of one with a gap.
const QImage& layoutPicture(const Skin& skin, const QString& control, const QString& property) {
    for (const LayoutEntry& e : skin.layout) {
        if (e.control == control && e.property == property) {
            return skin.picture(e.file);
        }
    }
    throw std::out_of_range("no layout picture " + control.toStdString() + "." +
                            property.toStdString());
}

const QImage& packPicture(const Skin& skin, int id) {
    for (const PackEntry& e : skin.pack) {
        if (e.id == id) {
            return skin.picture(e.file);
        }
    }
    throw std::out_of_range("no pack picture " + std::to_string(id));
}

// A progress bar left to right, as the window's bar control composes it: opaque background,
// the bar revealed up to the fill, the peak on the fill's edge, the decoration on top.
QImage progressBar(const Skin& skin, const QString& control, const Place& place, qint64 position,
                   int peakX, int peakY) {
    const int w = place.width;
    const int h = place.height;
    // A new QImage holds undefined pixels, so the background goes in before the other layers.
    QImage buffer(w, h, QImage::Format_RGB32);
    QPainter p(&buffer);
    p.drawImage(0, 0,
                layoutPicture(skin, control, "Background").convertToFormat(QImage::Format_RGB32));
    // `position` is a percentage: 64 on a 300-pixel bar fills 192 pixels, and values above 100
    // stop at the full width.
    const qint64 fill = std::min<qint64>(position * w / 100, w);
    // Source and target rectangles are equal, so the bar is uncovered, not stretched.
    p.drawImage(QRect(0, 0, int(fill), h),
                layoutPicture(skin, control, "Bar").convertToFormat(QImage::Format_RGB32),
                QRect(0, 0, int(fill), h));
    const QImage& peak = layoutPicture(skin, control, "Peak");
    const int pw = peak.width();
    const int ph = peak.height();
    // QRect takes inclusive corners, hence the - 1. Halving rounds down, so a peak 41 wide with
    // fill 192 and no offset spans 172 to 211, 40 pixels, and is scaled slightly; an even width
    // keeps its size.
    const QRect peakRect(QPoint(int(fill) - pw / 2 + peakX, (h - ph) / 2 + peakY),
                         QPoint(int(fill) + pw / 2 + peakX - 1, (h + ph) / 2 + peakY - 1));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(peakRect, peak);
    p.drawImage(0, 0, layoutPicture(skin, control, "Decoration"));
    return buffer;
}

void label(QPainter& p, const Place& place, const QString& text, int pixels, const QColor& colour,
           Qt::Alignment align) {
    // Font and pen are set on every call since the painter keeps them from one label to the next.
    p.setFont(skinFont(pixels));
    p.setPen(colour);
    p.drawText(place.rect(), int(align | Qt::AlignTop), text);
}

}  // namespace

QImage composePreview(const Skin& skin) {
    constexpr int kMargin = 30;
    QImage out(layout::kWindowWidth + 2 * kMargin, layout::kWindowHeight + 2 * kMargin,
               QImage::Format_RGB32);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient desk(0, 0, out.width(), out.height());
    desk.setColorAt(0, QColor(86, 98, 112));
    desk.setColorAt(1, QColor(150, 158, 164));
    p.fillRect(out.rect(), desk);
    // From here on coordinates are those of the window, so layout places can be used as they are;
    // a control at left 100 lands at 130. The desktop is filled before this because it also covers
    // the margin.
    p.translate(kMargin, kMargin);
    p.drawImage(0, 0, skin.picture(QStringLiteral("background.png")));

    const QColor grey(117, 119, 115);
    p.drawImage(layout::kFileProgress.left, layout::kFileProgress.top,
                progressBar(skin, "file_progress", layout::kFileProgress, 64,
                            layout::kFilePeakOffsetX, layout::kFilePeakOffsetY));
    p.drawImage(layout::kCloseBtn.left, layout::kCloseBtn.top,
                layoutPicture(skin, "CloseBtn", "Picture"));
    p.drawImage(layout::kTotalProgress.left, layout::kTotalProgress.top,
                progressBar(skin, "total_progress", layout::kTotalProgress, 37,
                            layout::kTotalPeakOffsetX, layout::kTotalPeakOffsetY));
    for (const auto& [control, place] :
         {std::pair{"MinBtn", layout::kMinBtn}, std::pair{"WebsiteBtn", layout::kWebsiteBtn},
          std::pair{"FbBtn", layout::kFbBtn}, std::pair{"CpBtn", layout::kCpBtn}}) {
        p.drawImage(place.left, place.top, layoutPicture(skin, control, "Picture"));
    }
    label(p, layout::kDownloadStatus, QStringLiteral("24.6 MB / 61.2 MB"), 11, grey,
          Qt::AlignHCenter);
    p.drawImage(layout::kStartBtn.left, layout::kStartBtn.top, packPicture(skin, 56));
    p.drawImage(layout::kFullCheckBtn.left, layout::kFullCheckBtn.top, packPicture(skin, 53));
    label(p, layout::kLblStatus, QStringLiteral("Downloading data/maps/harbour.pak"), 11,
          QColor(135, 138, 133), Qt::AlignHCenter);
    label(p, layout::kSpeedStatus, QStringLiteral("1.84 MB/s"), 11, grey, Qt::AlignLeft);
    p.drawImage(layout::kCancelBtn.left, layout::kCancelBtn.top, packPicture(skin, 50));
    label(p, layout::kFileProgressLabel, QStringLiteral("File Progress"), 9, grey, Qt::AlignLeft);
    label(p, layout::kTotalProgressLabel, QStringLiteral("Total Progress"), 9, grey, Qt::AlignLeft);
    return out;
}

}  // namespace quarnel::skin
