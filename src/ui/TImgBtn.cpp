#include "ui/TImgBtn.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <stdexcept>

#include "common/MessageBoxes.h"
#include "ui/SkinAccessibility.h"

namespace quarnel {

namespace {

// Shared by every button and not owned: whoever sets it must keep the service alive until it is
// replaced or cleared.
MessageBoxes* messageBoxService = nullptr;

// A picture's size in the control's units: a picture drawn at 2x (a device pixel ratio of 2)
// covers half its pixel count.
QSize logicalSize(const QImage& picture) {
    return picture.deviceIndependentSize().toSize();
}

// The picture at `scale` device pixels a control pixel, smoothly, for a screen whose scale is
// not the picture's own. Its opaque pure white pixels, which the launcher window keys out, stay
// exactly that on every device pixel of theirs: they are cleared before the scaling (so no white
// bleeds into their neighbours) and put back whole after it.
QImage spreadOverDevicePixels(const QImage& picture, qreal scale) {
    QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    source.setDevicePixelRatio(1);
    // Device pixels of the screen per pixel of the picture.
    const qreal factor = scale / picture.devicePixelRatio();
    const QImage original = source;
    bool keyed = false;
    for (int y = 0; y < source.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            if (row[x] == 0xffffffffu) {
                row[x] = 0;
                keyed = true;
            }
        }
    }
    QImage spread = source.scaled((QSizeF(source.size()) * factor).toSize(), Qt::IgnoreAspectRatio,
                                  Qt::SmoothTransformation);
    if (keyed) {
        for (int y = 0; y < spread.height(); ++y) {
            const int sourceY = std::min(static_cast<int>(y / factor), original.height() - 1);
            const auto* from = reinterpret_cast<const QRgb*>(original.constScanLine(sourceY));
            auto* row = reinterpret_cast<QRgb*>(spread.scanLine(y));
            for (int x = 0; x < spread.width(); ++x) {
                if (from[std::min(static_cast<int>(x / factor), original.width() - 1)] ==
                    0xffffffffu) {
                    row[x] = 0xffffffffu;
                }
            }
        }
    }
    spread.setDevicePixelRatio(scale);
    return spread;
}

void showMessageBox(const QString& text, const QString& caption) {
    if (messageBoxService != nullptr) {
        messageBoxService->show(text, caption, MessageIcon::None);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.exec();
}

}  // namespace

TImgBtn::TImgBtn(QWidget* parent) : QWidget(parent) {
    installSkinAccessibility();
    // Reached with Tab, pressed with Space or Enter; a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    Timer_.setInterval(static_cast<int>(Interval_));
    connect(&Timer_, &QTimer::timeout, this, &TImgBtn::OnTimer);
    Timer_.start();
}

TImgBtn::~TImgBtn() {
    Timer_.stop();
}

void TImgBtn::setMessageBoxes(MessageBoxes* service) {
    messageBoxService = service;
}

void TImgBtn::SetPicture(const QImage& value) {
    Picture_ = value;
    if (AutoSize_ && !Picture_.isNull()) {
        resize(logicalSize(Picture_));
    }
    update();
}

void TImgBtn::SetAutoSize(bool value) {
    AutoSize_ = value;
    if (AutoSize_ && !Picture_.isNull()) {
        resize(logicalSize(Picture_));
    }
}

void TImgBtn::SetOverPict(const QImage& value) {
    OverPict_ = value;
    OnChange(&OverPict_);
}

void TImgBtn::SetDownPict(const QImage& value) {
    DownPict_ = value;
    OnChange(&DownPict_);
}

void TImgBtn::SetUpPict(const QImage& value) {
    UpPict_ = value;
    OnChange(&UpPict_);
}

void TImgBtn::SetDisPict(const QImage& value) {
    DisPict_ = value;
    OnChange(&DisPict_);
}

void TImgBtn::OnChange(const QImage* sender) {
    // The look is recognised by the address of the member, not by its contents, so a pointer to an
    // equal copy ends in the exception.
    if (sender == &OverPict_) {
        preprocess(OverPict_, OverFrames_);
    } else if (sender == &DownPict_) {
        preprocess(DownPict_, DownFrames_);
    } else if (sender == &UpPict_) {
        preprocess(UpPict_, UpFrames_);
    } else if (sender == &DisPict_) {
        preprocess(DisPict_, DisFrames_);
    } else {
        throw std::invalid_argument("Invalid picture!");
    }
}

void TImgBtn::SetEnabled(bool value) {
    if (value) {
        // The next timer tick replaces this whole picture with the current frame if the look has
        // been cut.
        SetPicture(UpPict_);
        State_ = Up;
    } else {
        SetPicture(DisPict_);
        State_ = Disabled;
    }
    update();
    QWidget::setEnabled(value);
    Enabled_ = value;
}

void TImgBtn::SetFramesCount(std::uint32_t n) {
    // Rewinding keeps the index below the new count, whatever it was before.
    FrameIndex_ = 0;
    if (n != 0) {
        FramesCount_ = n;
        FramesReady_ = false;
    } else {
        // With a count of 1 the index stays at 0, so a strip that was already cut rests on its
        // first frame.
        FramesCount_ = 1;
    }
}

void TImgBtn::SetInterval(std::uint32_t n) {
    Interval_ = n;
    if (n == 0) {
        Timer_.stop();
        return;
    }
    // QTimer takes a signed int, so larger values are capped before the cast, which could
    // otherwise turn them negative.
    Timer_.setInterval(n > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(n));
    Timer_.start();
}

void TImgBtn::preprocess(const QImage& picture, std::vector<QImage>& frames) {
    frames.clear();
    if (picture.isNull()) {
        return;
    }
    // Compared and cut in the picture's own pixels: the control's size times its pixel ratio.
    const qreal ratio = picture.devicePixelRatio();
    const int w = static_cast<int>(width() * ratio);
    const int h = static_cast<int>(height() * ratio);
    if (picture.width() == w && picture.height() == h) {
        return;
    }
    // Compared as a true product: a count so large that a 32-bit product would wrap must not
    // pass for a short strip.
    const std::uint64_t stripHeight = std::uint64_t{FramesCount_} * static_cast<std::uint64_t>(h);
    if (picture.width() == w && h > 0 &&
        static_cast<std::uint64_t>(picture.height()) == stripHeight) {
        const QImage strip = picture.convertToFormat(
            picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        std::vector<QImage> cut;
        cut.reserve(FramesCount_);
        QImage frame = strip.copy(0, 0, w, h);
        frame.setDevicePixelRatio(ratio);
        cut.push_back(frame);
        for (std::uint32_t i = 1; i < FramesCount_; ++i) {
            // The next frame starts as a copy of this one; writing detaches it.
            const int bandTop = static_cast<int>(i) * h;
            for (int y = 0; y < h; ++y) {
                const auto* band = reinterpret_cast<const QRgb*>(strip.constScanLine(bandTop + y));
                auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
                for (int x = 0; x < w; ++x) {
                    line[x] ^= band[x] & 0x00ffffffu;
                }
            }
            cut.push_back(frame);
        }
        frames = std::move(cut);
        return;
    }
    showMessageBox(
        QStringLiteral("Wymiarowości się nie zgadzają w \"") + objectName() + QStringLiteral("\"."),
        QStringLiteral("%1x%2; %3x%4")
            .arg(picture.width())
            .arg(picture.height())
            .arg(w)
            .arg(stripHeight));
}

void TImgBtn::showLook(const std::vector<QImage>& frames, const QImage& whole) {
    // One index serves all looks, while a still look has no frames; this bound check covers that
    // case.
    if (FrameIndex_ < frames.size()) {
        SetPicture(frames[FrameIndex_]);
    } else {
        SetPicture(whole);
    }
}

void TImgBtn::OnTimer() {
    if (!FramesReady_) {
        // Set before the cutting, so that an OnTimer call arriving while a mismatch box is open
        // does not start it again.
        FramesReady_ = true;
        preprocess(OverPict_, OverFrames_);
        preprocess(DownPict_, DownFrames_);
        preprocess(UpPict_, UpFrames_);
        preprocess(DisPict_, DisFrames_);
    }
    switch (State_) {
        case Disabled:
            showLook(DisFrames_, DisPict_);
            break;
        case Down:
            showLook(DownFrames_, DownPict_);
            break;
        case Over:
            showLook(OverFrames_, OverPict_);
            break;
        case Up:
            showLook(UpFrames_, UpPict_);
            break;
    }
    // The count is never 0, so the modulo is valid; with 3 frames the index runs 0, 1, 2, 0.
    FrameIndex_ = (FrameIndex_ + 1) % FramesCount_;
}

void TImgBtn::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers /*shift*/, QPoint /*pos*/) {
    if (button == Qt::LeftButton && Enabled_) {
        showLook(DownFrames_, DownPict_);
        // While this is set, the enter and leave handlers do nothing, which holds the pressed
        // look.
        Pressed_ = true;
        State_ = Down;
    }
}

void TImgBtn::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers /*shift*/, QPoint /*pos*/) {
    if (button == Qt::LeftButton && Enabled_) {
        showLook(UpFrames_, UpPict_);
        State_ = Up;
    }
    // Outside the condition on purpose of the rule that any release ends the press, even with
    // another button or while disabled.
    Pressed_ = false;
}

void TImgBtn::OnMouseEnter() {
    if (Enabled_ && !Pressed_) {
        showLook(OverFrames_, OverPict_);
        State_ = Over;
    }
}

void TImgBtn::OnMouseLeave() {
    if (Enabled_ && !Pressed_) {
        showLook(UpFrames_, UpPict_);
        State_ = Up;
    }
}

bool TImgBtn::event(QEvent* event) {
    // A disabled widget gets no mouse handlers, but a release still ends a press that began
    // while the button was enabled.
    if (event->type() == QEvent::MouseButtonRelease && !isEnabled()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // With the button disabled through SetEnabled, this only clears Pressed_; look and state
        // stay disabled.
        MouseUp(mouse->button(), mouse->modifiers(), mouse->position().toPoint());
    }
    return QWidget::event(event);
}

void TImgBtn::click() {
    if (Enabled_) {
        emit clicked();  // the handler may delete this button: nothing follows
    }
}

void TImgBtn::paintEvent(QPaintEvent* /*event*/) {
    if (Picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    const QTransform& transform = painter.deviceTransform();
    const qreal scale = transform.m11();
    const bool scaled = scale != Picture_.devicePixelRatio() &&
                        transform.type() <= QTransform::TxScale && scale > 0;
    QImage look = Picture_;
    if (hasFocus() && KeyboardFocus_) {
        // The keyboard focus: a warm glow and a rim over the picture's own pixels, so it stays
        // inside the button's outline (never pure white, which the window keys out).
        look = Picture_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter glow(&look);
        glow.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        const QRect area(QPoint(0, 0), logicalSize(look));
        glow.fillRect(area, QColor(255, 196, 64, 80));
        glow.setPen(QPen(QColor(255, 214, 96), 2));
        glow.drawRect(area.adjusted(1, 1, -1, -1));
        glow.end();
    } else if (scaled) {
        if (ScaledKey_ != Picture_.cacheKey() || ScaledScale_ != scale) {
            ScaledLook_ = spreadOverDevicePixels(Picture_, scale);
            ScaledKey_ = Picture_.cacheKey();
            ScaledScale_ = scale;
        }
        painter.drawImage(QPoint(0, 0), ScaledLook_);
        return;
    }
    painter.drawImage(QPoint(0, 0), scaled ? spreadOverDevicePixels(look, scale) : look);
}

void TImgBtn::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!KeyboardFocus_) {
                // Focused only because its window was activated: the key is the window's.
                QWidget::keyPressEvent(event);
                return;
            }
            if (!event->isAutoRepeat()) {
                click();
            }
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void TImgBtn::focusInEvent(QFocusEvent* event) {
    // Qt hands the first button the focus when the window is activated; only Tab (or an
    // explicit setFocus) makes it the player's choice. Re-activation keeps what it was.
    if (event->reason() != Qt::ActiveWindowFocusReason) {
        KeyboardFocus_ = event->reason() != Qt::MouseFocusReason;
    }
    update();
    QWidget::focusInEvent(event);
}

void TImgBtn::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        KeyboardFocus_ = false;
    }
    update();
    QWidget::focusOutEvent(event);
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
    MouseDown(event->button(), event->modifiers(), event->position().toPoint());
    // The press belongs to the button; it does not reach the window beneath (no drag there).
    event->accept();
}

void TImgBtn::mouseDoubleClickEvent(QMouseEvent* event) {
    MouseDown(event->button(), event->modifiers(), event->position().toPoint());
    // Qt delivers the second press of a double-click here instead of to mousePressEvent, so the
    // release that follows can be told apart.
    SecondPress_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
    // Read before MouseUp, which clears Pressed_.
    const bool wasPressed = Pressed_ && !SecondPress_;
    if (event->button() == Qt::LeftButton) {
        SecondPress_ = false;
    }
    const QPoint pos = event->position().toPoint();
    MouseUp(event->button(), event->modifiers(), pos);
    event->accept();
    // The position is tested because Qt sends the release to the widget that took the press, even
    // when the pointer has since moved off it.
    if (event->button() == Qt::LeftButton && wasPressed && Enabled_ && rect().contains(pos)) {
        emit clicked();  // the handler may delete this button: nothing follows
    }
}

void TImgBtn::enterEvent(QEnterEvent* event) {
    PointerOver_ = true;
    OnMouseEnter();
    QWidget::enterEvent(event);
}

void TImgBtn::SetPadHover(bool over) {
    if (PadHover_ == over) {
        return;
    }
    PadHover_ = over;
    if (over) {
        OnMouseEnter();
    } else if (!PointerOver_) {
        OnMouseLeave();
    }
}

void TImgBtn::leaveEvent(QEvent* event) {
    PointerOver_ = false;
    if (!PadHover_) {
        OnMouseLeave();
    }
    QWidget::leaveEvent(event);
}

}  // namespace quarnel
