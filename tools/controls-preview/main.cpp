// quarnel-controls-preview OUTPUT_DIR
//
// Draws the skinned controls (progress bar and image button) with pictures made here, in all
// their states, and writes one PNG per state plus overview.png into OUTPUT_DIR, so a person can
// look at them. Runs without a display (offscreen) unless QT_QPA_PLATFORM says otherwise.
// Exit status: 0 written, 1 a file could not be written, 2 bad usage.

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "common/MessageBoxes.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"

namespace {

using quarnel::TALProgressBar;
using quarnel::TImgBtn;

// Message boxes become lines on stderr: a preview never waits for a player.
class StderrBoxes : public quarnel::MessageBoxes {
  public:
    // The icon kind is ignored; caption and text go out as one line, and the call returns at once.
    void show(const QString& text, const QString& caption, quarnel::MessageIcon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

const QColor kSlate(28, 34, 48);
const QColor kBronze(176, 128, 64);
const QColor kGold(236, 196, 112);

// A new QImage holds uninitialised pixels, so it must be cleared before the painters below blend
// onto it.
QImage transparentImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The groove the bar runs in.
QImage barBackground(int w, int h) {
    QImage image = transparentImage(w, h);
    QPainter p(&image);
    // The gradient runs across the narrow side, so one function serves both orientations: 279 x 26
    // shades from top to bottom, 30 x 120 from left to right.
    QLinearGradient g(0, 0, w > h ? 0 : w, w > h ? h : 0);
    g.setColorAt(0, QColor(12, 15, 22));
    g.setColorAt(0.5, QColor(30, 36, 50));
    g.setColorAt(1, QColor(16, 19, 28));
    p.fillRect(image.rect(), g);
    p.setPen(QColor(60, 66, 80));
    // Tick marks every 9 pixels along the long side, kept 3 pixels clear of both edges. A bar 279
    // pixels wide gets 31 of them, at 0, 9, ... 270.
    for (int i = 0; i < (w > h ? w : h); i += 9) {
        if (w > h) {
            p.drawLine(i, 3, i, h - 4);
        } else {
            p.drawLine(3, i, w - 4, i);
        }
    }
    return image;
}

// The full bar: molten gold.
QImage barFill(int w, int h) {
    QImage image = transparentImage(w, h);
    QPainter p(&image);
    // Shaded across the narrow side like the groove, so the look is the same along the whole
    // length. In a bar 26 pixels high the gold highlight at 0.35 falls about 9 pixels down.
    QLinearGradient g(0, 0, w > h ? 0 : w, w > h ? h : 0);
    g.setColorAt(0, QColor(120, 70, 20));
    g.setColorAt(0.35, kGold);
    g.setColorAt(0.6, QColor(200, 140, 50));
    g.setColorAt(1, QColor(90, 50, 15));
    p.fillRect(image.rect(), g);
    return image;
}

// A soft glow for the leading edge.
QImage peakGlow(int w, int h) {
    QImage image = transparentImage(w, h);
    QPainter p(&image);
    // The radius is half the width. At 49 x 24 that is 24.5, so the glow is cut off at the top and
    // bottom edges; at 24 x 49 it is 12, and the ends stay transparent.
    QRadialGradient g(w / 2.0, h / 2.0, w / 2.0);
    g.setColorAt(0, QColor(255, 250, 220, 255));
    g.setColorAt(0.3, QColor(255, 220, 140, 180));
    g.setColorAt(1, QColor(255, 200, 100, 0));
    p.fillRect(image.rect(), g);
    return image;
}

// A bronze rim over the groove, open in the middle.
QImage rim(int w, int h) {
    QImage image = transparentImage(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A 2-pixel pen centred on 1 covers pixels 0 to 2, and the thin highlight centred on 2.5
    // covers 2 to 3, so the two lines touch without overlapping.
    p.setPen(QPen(kBronze, 2));
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 4, 4);
    p.setPen(QPen(QColor(255, 230, 170, 120), 1));
    p.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 5), 3, 3);
    return image;
}

// One button look: a slate plate with a bronze edge and an engraved caption.
QImage buttonLook(int w, int h, const QColor& plate, const QColor& edge, const QColor& text,
                  int shift, qreal glow) {
    QImage image = transparentImage(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 7, 7);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, plate.lighter(140));
    g.setColorAt(1, plate.darker(140));
    p.fillPath(shape, g);
    if (glow > 0) {
        QRadialGradient halo(w / 2.0, h / 2.0, w / 2.0);
        // The centre alpha scales with glow: 0.5 gives 55, 1 gives 110.
        halo.setColorAt(0, QColor(255, 210, 120, int(110 * glow)));
        halo.setColorAt(1, QColor(255, 210, 120, 0));
        p.fillPath(shape, halo);
    }
    p.setPen(QPen(edge, 2));
    p.drawPath(shape);
    QFont font;
    font.setPixelSize(13);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(font);
    // The dark copy, one pixel further right and down, has to be drawn before the caption so that
    // it shows only as a shadow.
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(image.rect().translated(shift + 1, shift + 1), Qt::AlignCenter, "FULL CHECK");
    p.setPen(text);
    p.drawText(image.rect().translated(shift, shift), Qt::AlignCenter, "FULL CHECK");
    return image;
}

// Encodes frames as an animation strip: frame 0 on top, then the XOR of each frame's colour
// bytes with the previous one's.
QImage encodeStrip(const std::vector<QImage>& frames) {
    const int w = frames[0].width();
    const int h = frames[0].height();
    std::vector<QImage> plain;
    for (const QImage& f : frames) {
        // The looks are drawn premultiplied. Converting them first makes the XOR work on plain
        // colour bytes, the format the strip is stored in.
        plain.push_back(f.convertToFormat(QImage::Format_ARGB32));
    }
    QImage strip(w, h * int(plain.size()), QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            strip.setPixel(x, y, plain[0].pixel(x, y));
        }
    }
    for (size_t i = 1; i < plain.size(); ++i) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // A red byte going from 0x50 to 0x70 is stored as 0x20, and 0x50 ^ 0x20 gives 0x70
                // again. Alpha is left out of the difference and written as opaque, so only frame
                // 0 carries its transparency into the strip.
                const QRgb diff = (plain[i].pixel(x, y) ^ plain[i - 1].pixel(x, y)) & 0xffffffu;
                strip.setPixel(x, int(i) * h + y, diff | 0xff000000u);
            }
        }
    }
    return strip;
}

// The name serves both as the file name without ".png" and as the label on the overview sheet.
struct Snapshot {
    QString name;
    QImage image;
};

// A dark stage the controls sit on, as in the launcher window.
std::unique_ptr<QWidget> makeStage(int w, int h) {
    auto stage = std::make_unique<QWidget>();
    stage->resize(w, h);
    stage->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, kSlate);
    stage->setPalette(palette);
    return stage;
}

// Adds 20 pictures: four directions at five positions each. Every direction gets a fresh stage
// with a 10-pixel margin around the bar, while the positions reuse one bar in rising order.
void progressSnapshots(std::vector<Snapshot>& out) {
    struct Dir {
        quarnel::TProgressDirection direction;
        const char* name;
        int w, h;
    };
    const Dir dirs[] = {
        {quarnel::pdLeftToRight, "ltr", 279, 26},
        {quarnel::pdRightToLeft, "rtl", 279, 26},
        {quarnel::pdBottomToTop, "btt", 30, 120},
        {quarnel::pdTopToBottom, "ttb", 30, 120},
    };
    for (const Dir& d : dirs) {
        auto stage = makeStage(d.w + 20, d.h + 20);
        auto* bar = new TALProgressBar(stage.get());
        bar->move(10, 10);
        bar->SetBackground(barBackground(d.w, d.h));
        bar->SetBar(barFill(d.w, d.h));
        const bool horizontal = d.w > d.h;
        bar->SetPeak(horizontal ? peakGlow(49, 24) : peakGlow(24, 49));
        if (horizontal) {
            bar->SetPeakX(-11);
            bar->SetPeakY(-1);
        }
        bar->SetDecoration(rim(d.w, d.h));
        bar->SetProgressDirection(d.direction);
        for (int position : {0, 25, 50, 99, 100}) {
            bar->SetPosition(position);
            // The position is padded to three digits, as in "progress-ltr-025", so the files sort
            // in order of progress.
            out.push_back({QString("progress-%1-%2").arg(d.name).arg(position, 3, 10, QChar('0')),
                           stage->grab().toImage()});
        }
    }
}

// sendEvent() delivers the event before it returns, so the next snapshot already shows the
// button's reaction without an event loop.
void sendEnter(QWidget* w) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &event);
}

void sendMouse(QWidget* w, QEvent::Type type) {
    // Qt's buttons() gives the state after the event, so a release reports no button held while
    // button() still names the left one.
    QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The shots depend on their order, because one button is driven through all states and each event
// builds on the one before.
void buttonSnapshots(std::vector<Snapshot>& out) {
    const int w = 120, h = 31;
    auto stage = makeStage(w + 20, h + 20);
    auto* button = new TImgBtn(stage.get());
    button->setObjectName("FullCheckBtn");
    button->move(10, 10);
    button->resize(w, h);
    button->SetUpPict(buttonLook(w, h, QColor(40, 48, 66), kBronze, QColor(210, 190, 150), 0, 0));
    button->SetOverPict(buttonLook(w, h, QColor(56, 66, 90), kGold, QColor(255, 236, 190), 0, 1));
    button->SetDownPict(
        buttonLook(w, h, QColor(24, 28, 40), kBronze, QColor(230, 200, 140), 1, 0.5));
    button->SetDisPict(
        buttonLook(w, h, QColor(46, 48, 52), QColor(90, 88, 84), QColor(110, 108, 104), 0, 0));
    const auto shot = [&](const char* name) {
        out.push_back({QString("button-%1").arg(name), stage->grab().toImage()});
    };
    button->SetEnabled(true);
    shot("up");
    sendEnter(button);
    shot("over");
    sendMouse(button, QEvent::MouseButtonPress);
    shot("down");
    // No leave event is sent, so this shot shows the button after a click with the pointer still
    // on it.
    sendMouse(button, QEvent::MouseButtonRelease);
    shot("released");
    button->SetEnabled(false);
    shot("disabled");

    // An animated look: three frames of a pulsing glow, cut from an XOR strip by the button.
    button->SetEnabled(true);
    std::vector<QImage> frames;
    for (qreal glow : {0.0, 0.5, 1.0}) {
        frames.push_back(
            buttonLook(w, h, QColor(40, 48, 66), kBronze, QColor(210, 190, 150), 0, glow));
    }
    // With three frames of 31 pixels the strip is 93 pixels high; the frame count given to the
    // button has to match it.
    const QImage strip = encodeStrip(frames);
    out.push_back({"button-anim-strip", strip});
    button->SetFramesCount(3);
    button->SetUpPict(strip);
    for (int i = 0; i < 3; ++i) {
        // No event loop runs here to fire a timer, so the tick is called by hand. It comes before
        // the shot, so anim-frame0 is the picture after the first tick.
        button->OnTimer();
        shot(qPrintable(QString("anim-frame%1").arg(i)));
    }
}

// All snapshots on one sheet, each with its name above it.
QImage overview(const std::vector<Snapshot>& shots) {
    const int columns = 5, cellW = 310, cellH = 170, label = 16;
    // Rounds up so that a partly filled last row gets its space: 29 shots in 5 columns give (29 +
    // 4) / 5 = 6 rows.
    const int rows = int((shots.size() + columns - 1) / columns);
    QImage sheet(columns * cellW, rows * cellH, QImage::Format_RGB32);
    sheet.fill(QColor(70, 70, 70));
    QPainter p(&sheet);
    QFont font;
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(Qt::white);
    for (size_t i = 0; i < shots.size(); ++i) {
        const int x = int(i % columns) * cellW + 5;
        const int y = int(i / columns) * cellH + 5;
        p.drawText(x, y + 11, shots[i].name);
        const QImage& img = shots[i].image;
        // A picture has 300 x 144 pixels of room in its cell. Larger ones are shrunk with their
        // proportions kept, smaller ones are drawn at their own size and never enlarged.
        const QImage fitted = img.width() > cellW - 10 || img.height() > cellH - label - 10
                                  ? img.scaled(cellW - 10, cellH - label - 10, Qt::KeepAspectRatio)
                                  : img;
        p.drawImage(x, y + label, fitted);
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Checked after QApplication has taken Qt's own options, such as -platform, out of argv, so
    // those don't count as arguments.
    if (argc != 2) {
        std::fprintf(stderr, "usage: quarnel-controls-preview OUTPUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create folder %s\n", qPrintable(dir));
        return 1;
    }
    StderrBoxes boxes;
    // Set before the first button is created, and boxes lives until main() returns, longer than
    // the buttons do.
    TImgBtn::setMessageBoxes(&boxes);

    std::vector<Snapshot> shots;
    progressSnapshots(shots);
    buttonSnapshots(shots);
    // The sheet is drawn before it is appended, so it doesn't contain itself.
    shots.push_back({"overview", overview(shots)});
    for (const Snapshot& s : shots) {
        const QString path = QDir(dir).filePath(s.name + ".png");
        // The first failed write ends the run, leaving the pictures already written in the folder.
        if (!s.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("wrote %zu pictures to %s\n", shots.size(), qPrintable(dir));
    return 0;
}
