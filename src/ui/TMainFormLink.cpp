// The window link on Qt: drags from the hit test's drag areas, the move rule between the two
// windows, and the window events of both roles.
#include <QCloseEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"
#include "ui/X11Window.h"

namespace quarnel {

namespace {

// How long a window may take to report a move the link asked for before its reports count again
// (a window manager may put it elsewhere than asked).
constexpr int settleMs = 1000;
// How long a window manager may take to iconify the main window before the request counts as
// ignored.
constexpr int minimiseAnswerMs = 1500;
// The least target of Close and Minimise, in pixels.
constexpr int padWidth = 23;
constexpr int padHeight = 21;

// The application's own drag, shared by both windows: while the button that began it is held,
// every motion of the pointer sends both windows to the same place. The press that began it holds
// the pointer (on X11 the server grabs it for the pressed window until the button comes up), so
// motions keep coming wherever the pointer goes.
struct OwnDrag {
    bool active = false;
    QPoint pointerStart;
    QPoint windowStart;
};
OwnDrag ownDrag;

}  // namespace

bool TMainForm::pressFallsThrough(const QPointF& exact) {
    if (role_ == WindowRole::Background) {
        // Outside its region the background shows nothing: the press is the desktop's. Read at
        // the screen's scale, at the device pixel pressed: the outline the screen shows.
        const qreal scale = windowScale(this);
        const QRegion& shape = deviceRegion(scale);
        return !shape.isEmpty() &&
               !shape.contains(QPoint(static_cast<int>(std::floor(exact.x() * scale)),
                                      static_cast<int>(std::floor(exact.y() * scale))));
    }
    const QPoint local = exact.toPoint();
    if (colourKey_ == nullptr) {
        return false;
    }
    // What the foreground shows at that point, keyed: nothing there means the press belongs to
    // the window beneath, as the colour key lets it through. On X11 such a press reaches the
    // window beneath by the input shape already; this covers platforms without one.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    render(&pixel, QPoint(), QRegion(QRect(local, QSize(1, 1))), QWidget::DrawChildren);
    return qAlpha(pixel.pixel(0, 0)) == 0;
}

TImgBtn* TMainForm::padAt(const QPoint& local) const {
    const TMainForm* controls = MainFormFG != nullptr ? MainFormFG : this;
    if (controls->role_ != WindowRole::Foreground || !controls->isEnabled()) {
        return nullptr;
    }
    for (TImgBtn* button : {controls->CloseBtn, controls->MinBtn}) {
        if (button == nullptr || button->isHidden() || !button->Enabled()) {
            continue;
        }
        // At least a 23 x 21 target around a glyph of 13 x 11.
        const QRect glyph = button->geometry();
        const int growX = std::max(0, (padWidth - glyph.width() + 1) / 2);
        const int growY = std::max(0, (padHeight - glyph.height() + 1) / 2);
        if (glyph.adjusted(-growX, -growY, growX, growY).contains(local)) {
            return button;
        }
    }
    return nullptr;
}

void TMainForm::trackPadHover(std::optional<QPoint> local) {
    TImgBtn* over = local ? padAt(*local) : nullptr;
    if (over == padHover_) {
        return;
    }
    if (padHover_ != nullptr) {
        padHover_->SetPadHover(false);
    }
    padHover_ = over;
    if (over != nullptr) {
        over->SetPadHover(true);
    }
}

TImgBtn*& TMainForm::padPress() {
    static TImgBtn* pressed = nullptr;
    return pressed;
}

bool TMainForm::handlePress(const QPointF& exact, const QPoint& global) {
    // The drag areas are read at the point itself (on a scaled screen its device pixel); the
    // rest at the window pixel around it.
    const QPoint local = exact.toPoint();
    if (pressFallsThrough(exact)) {
        if (role_ == WindowRole::Foreground && MainForm != nullptr && MainForm != this) {
            MainForm->handlePress(MainForm->mapFromGlobal(mapToGlobal(exact)), global);
        }
        return true;
    }
    // Around a small button (the button itself takes its own presses).
    if (TImgBtn* pad = padAt(local); pad != nullptr && !pad->geometry().contains(local)) {
        padPress() = pad;
        return true;
    }
    switch (link().WMNCHitTest(role_, isEnabled(), hitMask_, exact)) {
        case HitTestResult::Nowhere:
            return true;
        case HitTestResult::Caption:
            beginDrag(global);
            return true;
        case HitTestResult::Default:
            break;
    }
    return false;
}

void TMainForm::beginDrag(const QPoint& global) {
    ownDrag.active = true;
    ownDrag.pointerStart = global;
    ownDrag.windowStart = linkPosition();
    // The launcher comes to the top as one, the foreground above.
    if (MainForm != nullptr) {
        MainForm->raise();
    }
    if (MainFormFG != nullptr) {
        MainFormFG->raise();
    }
}

bool TMainForm::handleDragMove(const QPoint& global) {
    if (!ownDrag.active) {
        return false;
    }
    const QPoint target = ownDrag.windowStart + global - ownDrag.pointerStart;
    // Both windows are sent in one go, the background first: no report of either is waited for.
    for (TMainForm* window : {MainForm, MainFormFG}) {
        if (window != nullptr && window->isEnabled()) {
            window->placeAt(target);
        }
    }
    return true;
}

bool TMainForm::handleRelease() {
    const bool wasActive = ownDrag.active;
    ownDrag.active = false;
    return wasActive;
}

bool TMainForm::handlePadRelease(const QPoint& local) {
    TImgBtn* pressed = padPress();
    padPress() = nullptr;
    if (pressed == nullptr) {
        return false;
    }
    if (padAt(local) == pressed) {
        pressed->click();  // the handler may end the process: nothing follows
    }
    return true;
}

void TMainForm::placeAt(QPoint position) {
    if (!awaiting_ && pos() == position) {
        return;  // there already, and nothing else is on its way
    }
    awaiting_ = position;
    settle_.start(settleMs);
    placeWindow(this, position);
}

void TMainForm::settled() {
    awaiting_.reset();
    if (!ownDrag.active && MainForm != nullptr && MainFormFG != nullptr &&
        MainForm->linkPosition() != MainFormFG->linkPosition()) {
        MainForm->moveOther(MainFormFG);
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            return handlePress(control->mapTo(this, mouse->position()),
                               mouse->globalPosition().toPoint());
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (ownDrag.active && !(mouse->buttons() & Qt::LeftButton)) {
                handleRelease();  // the release went elsewhere
            }
            if (handleDragMove(mouse->globalPosition().toPoint())) {
                return true;
            }
            if (mouse->buttons() == Qt::NoButton) {
                // The hit test also runs while the pointer moves, as it does on every move over
                // a window elsewhere; it keeps the link's flag current.
                link().WMNCHitTest(role_, isEnabled(), hitMask_,
                                   control->mapTo(this, mouse->position()));
            }
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            if (handlePadRelease(control->mapTo(this, mouse->position().toPoint()))) {
                return true;
            }
            return handleRelease();
        }
        default:
            return false;
    }
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        handlePress(event->position(), event->globalPosition().toPoint());
    }
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) {
        // The pads of the small buttons point and light up like the buttons.
        trackPadHover(event->position().toPoint());
        if (padHover_ != nullptr) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
        }
    }
    if (ownDrag.active && !(event->buttons() & Qt::LeftButton)) {
        handleRelease();
    }
    if (!handleDragMove(event->globalPosition().toPoint()) && event->buttons() == Qt::NoButton) {
        link().WMNCHitTest(role_, isEnabled(), hitMask_, event->position());
    }
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !handlePadRelease(event->position().toPoint())) {
        handleRelease();
    }
}

void TMainForm::leaveEvent(QEvent* event) {
    trackPadHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (awaiting_) {
        // A report of a move the link made: the last one, or an older one still on its way.
        if (*awaiting_ == pos()) {
            awaiting_.reset();
            settle_.stop();
        }
        return;
    }
    if (ownDrag.active) {
        return;  // the drag places both windows itself
    }
    MoveTarget target = link().WMMove(role_, isEnabled(), MainFormFG != nullptr);
    // On Windows the foreground moves only by its drag areas or with the background. Here a window
    // manager can move it too (a keyboard move, a modifier drag); the link did not cause such a
    // move, so the background follows it.
    if (target == MoveTarget::None && role_ == WindowRole::Foreground && isEnabled() &&
        isVisible()) {
        target = MoveTarget::Background;
    }
    switch (target) {
        case MoveTarget::Foreground:
            if (MainFormFG != nullptr && MainFormFG != this) {
                moveOther(MainFormFG);
            }
            break;
        case MoveTarget::Background:
            if (MainForm != nullptr && MainForm != this) {
                moveOther(MainForm);
            }
            break;
        case MoveTarget::None:
            break;
    }
}

void TMainForm::moveOther(TMainForm* other) {
    other->placeAt(pos());
    // Both come to the top, the foreground above the background.
    if (other->role_ == WindowRole::Background) {
        other->raise();
        raise();
    } else {
        other->raise();
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown (again, after a restore) with the main window: the foreground goes where the
    // background is, before it is mapped, so that a window manager does not place it apart.
    if (role_ == WindowRole::Foreground && MainForm != nullptr && MainForm != this &&
        MainForm->isVisible() && pos() != MainForm->linkPosition()) {
        move(MainForm->linkPosition());
    }
    if (role_ == WindowRole::Foreground) {
        // One entry in taskbars and pagers, the main window's. A window manager drops the state
        // when the window is hidden, so it goes out with every map.
        skipTaskbarAndPager(this);
    } else {
        // Qt gave the new native window the region as its outline; the screen decides the rest.
        drawn_ = QImage();
        updateOutline();
    }
}

void TMainForm::paintEvent(QPaintEvent*) {
    if (role_ == WindowRole::Background && !layered_.isNull()) {
        if (drawn_.isNull() || drawnScale_ != windowScale(this)) {
            updateOutline();
        }
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // drawn_ carries the device pixel ratio: one of its pixels to one of the screen's.
        painter.drawImage(0, 0, drawn_);
    }
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (role_ != WindowRole::Background || MainFormFG == nullptr || MainFormFG == this) {
        return;
    }
    // The foreground is hidden and restored with the main window, and comes above it whenever the
    // main window is activated (a taskbar click, the window switcher): a window manager may raise
    // the main window alone.
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & Qt::WindowMinimized) {
            if (!onX11()) {
                MainFormFG->hide();
                return;
            }
            // Qt takes the state at once, but a window manager may ignore the request (i3) and
            // without one nobody answers it: the controls hide only once the picture is iconified,
            // and a request left unanswered leaves both windows as they were.
            minimiseWatch_.start();
            minimiseDeadline_.start();
        } else if (MainFormFG->isHidden() || MainFormFG->isMinimized()) {
            // A window manager may have minimised it with the main window: it comes back normal.
            MainFormFG->showNormal();
            MainFormFG->raise();
        }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
               MainFormFG->isVisible()) {
        MainFormFG->raise();
    }
}

void TMainForm::watchMinimise() {
    if (MainFormFG == nullptr || MainFormFG == this || !(windowState() & Qt::WindowMinimized)) {
        minimiseWatch_.stop();
        return;
    }
    if (iconified(this)) {
        minimiseWatch_.stop();
        MainFormFG->hide();
    } else if (minimiseDeadline_.hasExpired(minimiseAnswerMs)) {
        minimiseWatch_.stop();
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (role_ == WindowRole::Background) {
        emit mainWindowClosed();
    }
}

}  // namespace quarnel
