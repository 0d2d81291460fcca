#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

namespace quarnel {

// Fill direction of a TALProgressBar.
enum TProgressDirection : int {
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3,
};

// A progress bar drawn from four picture layers, bottom to top:
//
//   Background  opaque, drawn at its own size at (0, 0); assigning it sizes the control to it.
//   Bar         opaque, the full bar at the control's size; the part from the start edge up to the
//               fill length is copied unchanged (no blending, no scaling).
//   Peak        with alpha, centred on the leading edge of the fill, shifted by PeakOffsetX/Y,
//               shown only while Min < Position < Max.
//   Decoration  with alpha, drawn at its own size at (DecorationOffsetX, DecorationOffsetY).
//
// Min, Max and Position are signed 64-bit and are stored exactly as given: nothing enforces
// Min <= Position <= Max. The fill length along the extent E (width for the horizontal
// directions, height for the vertical ones) is
//
//   F = (Position - Min) * E / (Max - Min), truncated, at most E,
//
// and the fill is drawn only when Position > Min and Max > Min, so Max == Min never divides.
// The product and the differences are computed exactly (128-bit), so values near the ends of the
// 64-bit range give the true proportion instead of overflowing.
//
// Every frame is composed in an off-screen 24-bit buffer (no alpha) that is kept between paints
// and copied onto the control in one step. Every setter repaints at once, also when the value is
// unchanged. Enabled has no effect on the drawing; the control takes no input.
//
// Where no layer covers the buffer (no background, or one smaller than the control) it is
// black, on every paint: the picture never depends on what earlier paints left there.
// A bar image smaller than the fill shows only where it exists; the rest of the fill shows what
// lies beneath (background or black). A peak whose rectangle differs from its size (odd sizes are
// squeezed by one pixel) is scaled smoothly; layers with alpha are blended source-over.
//
// Layers may carry a device pixel ratio (2 for pictures drawn at 2x): their sizes count in the
// control's units (a Background of ratio 2 sizes the control to half its pixels). The buffer is
// composed at the highest ratio among the layers, R, in its own pixels: the control's width and
// height times R, the extent E and the fill F above counted in those pixels (so a fill never
// falls between two of them), the offsets times R. Layers drawn at R are used pixel for pixel;
// a layer of another ratio is spread smoothly to R first. On a screen whose scale is R the
// buffer's pixels are the screen's; on any other scale the buffer is spread smoothly. With
// layers of ratio 1 all of this is the control as described above.
class TALProgressBar : public QWidget {
    Q_OBJECT
  public:
    // A 200x20 control with Max 100, everything else zero or empty, direction pdLeftToRight.
    explicit TALProgressBar(QWidget* parent = nullptr);
    ~TALProgressBar() override;

    TProgressDirection Direction() const { return Direction_; }
    const QImage& Background() const { return Background_; }
    const QImage& Bar() const { return Bar_; }
    const QImage& Decoration() const { return Decoration_; }
    const QImage& Peak() const { return Peak_; }
    int DecorationOffsetX() const { return DecorationOffsetX_; }
    int DecorationOffsetY() const { return DecorationOffsetY_; }
    int PeakOffsetX() const { return PeakOffsetX_; }
    int PeakOffsetY() const { return PeakOffsetY_; }
    std::int64_t Min() const { return Min_; }
    std::int64_t Max() const { return Max_; }
    std::int64_t Position() const { return Position_; }

    // Stores the direction and repaints.
    void SetProgressDirection(TProgressDirection value);
    // Copies the picture with its alpha discarded (colours kept, fully opaque), resizes the
    // control to the picture's size and repaints.
    void SetBackground(const QImage& value);
    // Copies the picture with its alpha discarded and repaints.
    void SetBar(const QImage& value);
    // Copy the picture with its alpha and repaint.
    void SetDecoration(const QImage& value);
    void SetPeak(const QImage& value);
    // Store the value exactly as given and repaint.
    void SetDecorX(int value);
    void SetDecorY(int value);
    void SetPeakX(int value);
    void SetPeakY(int value);
    void SetMin(std::int64_t value);
    void SetMax(std::int64_t value);
    void SetPosition(std::int64_t value);

    // Composes the control anew in the off-screen buffer and puts it on the screen before
    // returning (when the control is visible). The setters call it.
    void Paint();

    // The off-screen buffer as last composed (with the device pixel ratio R): exactly what the
    // control shows.
    const QImage& buffer() const { return buffer_; }

    // The fill length for the current values and the control's size in its own units: F of the
    // formula above with E the control's width or height, 0 when no fill is drawn. Exposed for
    // the window's own checks and for tests.
    std::int64_t fillLength() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void compose();
    // F of the formula above along an extent of `extent` pixels.
    std::int64_t fillAlong(std::int64_t extent) const;
    // Takes the ratio R from the layers and prepares them for drawing at it.
    void layersChanged();

    QImage Bar_;
    QImage Background_;
    QImage Peak_;
    QImage Decoration_;
    QImage buffer_;
    int PeakOffsetX_ = 0;
    int PeakOffsetY_ = 0;
    int DecorationOffsetX_ = 0;
    int DecorationOffsetY_ = 0;
    std::int64_t Position_ = 0;
    std::int64_t Min_ = 0;
    std::int64_t Max_ = 100;
    TProgressDirection Direction_ = pdLeftToRight;

    // The buffer's pixels per control pixel: the highest ratio among the layers, 1 without any.
    qreal ratio_ = 1.0;
    // The layers prepared for drawing at ratio_ (the decoration premultiplied), without a ratio
    // of their own.
    QImage backgroundDraw_;
    QImage barDraw_;
    QImage decorationDraw_;
    // The peak prepared for drawing (premultiplied, scaled to its rectangle), rebuilt only when
    // the picture or the rectangle's size changes.
    QImage peakScaled_;
    // True while the buffer holds the composition for the current values and size, so the paint
    // that a setter triggers does not compose a second time.
    bool bufferCurrent_ = false;
};

}  // namespace quarnel
