#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace quarnel {

class MessageBoxes;

// A button drawn from pictures. It keeps four looks and shows the one that fits the mouse and its
// own enabled state:
//
//   UpPict    normal look
//   OverPict  while the mouse is over the enabled button
//   DownPict  while the left mouse button is held on it
//   DisPict   while disabled
//
// "Showing" a look copies it into Picture, the picture the control draws at its own size at its
// top-left corner (with its alpha, over whatever lies beneath). With AutoSize set the control takes
// the size of every non-empty picture it shows.
//
// Animation: any look may be a vertical strip of FramesCount frames of the control's size. Its top
// band is frame 0 as shown; every further band holds the bitwise XOR of the colour bytes of a frame
// with those of the frame before it (the alpha of every frame is that of frame 0). The button cuts
// the strips into ready frames (OverFrames, DownFrames, UpFrames, DisFrames) when a look is
// assigned and at the first timer tick after construction or after FramesCount changed. A picture
// of exactly the control's size is one still look (its frame list stays empty); any other size
// shows the message box
//     text     Wymiarowości się nie zgadzają w "<objectName>".
//     caption  <picture width>x<picture height>; <control width>x<FramesCount * control height>
// and the whole picture is used as the look. Pictures are cut as 8-bit RGB(A): palette, grey and
// 16-bit pictures are converted first, and the XOR applies to the converted colour bytes.
//
// A timer ticks every Interval milliseconds (1000 by default; 0 stops it). Each tick shows the
// current frame of the current look and advances FrameIndex, one index shared by all four looks.
//
// Mouse: a left press on the enabled button shows the pressed look; the release shows the normal
// look (also over the button: hover returns at the next mouse enter) and emits clicked() when the
// pointer is still over the button. Leaving and re-entering while the button is held keeps the
// pressed look. Other buttons change no look; any release clears Pressed, also on a disabled
// button. A double-click is one click: its second press shows the pressed look, but its release
// emits nothing.
//
// Pictures may carry a device pixel ratio (2 for a picture drawn at 2x): sizes, AutoSize and the
// cutting of strips count in the control's units, a picture of ratio 2 covering a control of half
// its pixel width and height (strips are cut in the picture's own pixels). Where the screen's scale
// is the picture's ratio, its pixels are drawn as they are; on any other scale the picture is
// spread smoothly over the device pixels, and its opaque pure white pixels stay pure white on all
// their device pixels, so that the window's colour key takes them out whole.
//
// Keyboard: Tab reaches the button (a click does not take the focus); the button focused so shows a
// glow over its picture, and Space or Enter presses it (click()). The focus that Qt gives the first
// button when the window is activated shows nothing and leaves Space and Enter to the window. The
// pointer is a hand over it; assistive technology sees a push button with a press action
// (installSkinAccessibility).
//
// Use SetEnabled, not QWidget::setEnabled, to enable or disable the button: it shows the whole
// UpPict or DisPict at once and keeps Enabled() equal to the widget's own state.
class TImgBtn : public QWidget {
    Q_OBJECT
  public:
    enum ButtonState { Disabled = 0, Down = 1, Over = 2, Up = 3 };

    // An enabled button in state Up with empty pictures, FramesCount 1 and its timer running.
    explicit TImgBtn(QWidget* parent = nullptr);
    ~TImgBtn() override;

    // Where the size-mismatch box goes. Without a service (nullptr, the default) the box is a
    // modal QMessageBox without parent. The service is shared by every button.
    static void setMessageBoxes(MessageBoxes* service);

    // The picture shown now. Setting it shows the given picture (and, with AutoSize, takes its
    // size when it is not empty); the look's state does not change.
    const QImage& Picture() const { return Picture_; }
    void SetPicture(const QImage& value);
    bool AutoSize() const { return AutoSize_; }
    // Turning AutoSize on also takes the size of the picture shown now.
    void SetAutoSize(bool value);

    const QImage& OverPict() const { return OverPict_; }
    const QImage& DownPict() const { return DownPict_; }
    const QImage& UpPict() const { return UpPict_; }
    const QImage& DisPict() const { return DisPict_; }
    // Copy the picture into the look and cut its frames against the control's current size.
    // Neither the picture shown nor State changes.
    void SetOverPict(const QImage& value);
    void SetDownPict(const QImage& value);
    void SetUpPict(const QImage& value);
    void SetDisPict(const QImage& value);

    bool Enabled() const { return Enabled_; }
    // true: shows the whole UpPict, state Up; false: shows the whole DisPict, state Disabled.
    // Then repaints and enables or disables the widget. Pressed is left as it is.
    void SetEnabled(bool value);

    std::uint32_t FramesCount() const { return FramesCount_; }
    // Rewinds FrameIndex to 0. n > 0 becomes FramesCount and the frames are cut anew at the next
    // tick; 0 means 1 and keeps the frames cut so far.
    void SetFramesCount(std::uint32_t n);
    std::uint32_t FrameIndex() const { return FrameIndex_; }
    std::uint32_t Interval() const { return Interval_; }
    // The timer's period in milliseconds; 0 stops the timer (no ticks), periods beyond the timer's
    // range are capped at about 24.8 days.
    void SetInterval(std::uint32_t n);

    bool Pressed() const { return Pressed_; }
    bool FramesReady() const { return FramesReady_; }
    ButtonState State() const { return State_; }
    const std::vector<QImage>& OverFrames() const { return OverFrames_; }
    const std::vector<QImage>& DownFrames() const { return DownFrames_; }
    const std::vector<QImage>& UpFrames() const { return UpFrames_; }
    const std::vector<QImage>& DisFrames() const { return DisFrames_; }

    // Emits clicked() when the button is enabled: what Space, Enter and an assistive tool's press
    // action do.
    void click();

    // The pointer is over a target around the button that presses it (Close and Minimise take
    // presses beside their glyphs): while it is, the button shows its hover look as if the
    // pointer were over it, also when the pointer moves between the target and the button
    // itself in either order.
    void SetPadHover(bool over);
    bool PadHover() const { return PadHover_; }

    // One timer tick: cuts all four looks when FramesReady is false (and sets it), shows the
    // current frame of the current look, advances FrameIndex modulo FramesCount.
    void OnTimer();
    // The change notification of a look: cuts the frames of the look whose member is sender.
    // Any other sender throws std::invalid_argument("Invalid picture!").
    void OnChange(const QImage* sender);

  signals:
    // The left button went down and came up over the enabled button.
    void clicked();

  protected:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    void OnMouseEnter();
    void OnMouseLeave();

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void preprocess(const QImage& picture, std::vector<QImage>& frames);
    // Shows the frame at FrameIndex, or the whole picture when there is no such frame.
    void showLook(const std::vector<QImage>& frames, const QImage& whole);

    QImage OverPict_;
    QImage DownPict_;
    QImage UpPict_;
    QImage DisPict_;
    bool Pressed_ = false;
    bool Enabled_ = true;
    bool FramesReady_ = false;
    QTimer Timer_;
    std::uint32_t FramesCount_ = 1;
    std::uint32_t FrameIndex_ = 0;
    std::uint32_t Interval_ = 1000;
    std::vector<QImage> OverFrames_;
    std::vector<QImage> DownFrames_;
    std::vector<QImage> UpFrames_;
    std::vector<QImage> DisFrames_;
    ButtonState State_ = Up;

    QImage Picture_;
    bool AutoSize_ = false;
    // The press being held is the second one of a double-click.
    bool SecondPress_ = false;
    // The focus came from the keyboard (Tab) or the program, not from activating the window.
    bool KeyboardFocus_ = false;
    bool PadHover_ = false;
    // The pointer is over the button itself (between its enter and leave events).
    bool PointerOver_ = false;
    // Picture as last spread over a scaled screen's device pixels.
    QImage ScaledLook_;
    qint64 ScaledKey_ = 0;
    qreal ScaledScale_ = 0;
};

}  // namespace quarnel
