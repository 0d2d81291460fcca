// The window link on Qt: drags from the hit test's drag areas, the move rule between the two
// windows, and the window events of both roles.
#include <QCloseEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QWindow>

#include "ui/TMainForm.h"

namespace quarnel {

namespace {

// The window that follows the pointer while a drag runs without a window manager's help.
TMainForm* followingWindow = nullptr;

}  // namespace

bool TMainForm::pressFallsThrough(const QPoint& local) const {
    if (role_ != WindowRole::Foreground || colourKey_ == nullptr) {
        return false;
    }
    // What the foreground shows at that point, keyed: nothing there means the press belongs to
    // the window beneath, as the colour key lets it through.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    const_cast<TMainForm*>(this)->render(&pixel, QPoint(), QRegion(QRect(local, QSize(1, 1))),
                                         QWidget::DrawChildren);
    return qAlpha(pixel.pixel(0, 0)) == 0;
}

bool TMainForm::handlePress(const QPoint& local, const QPoint& global) {
    if (pressFallsThrough(local)) {
        if (MainForm != nullptr && MainForm != this) {
            MainForm->handlePress(MainForm->mapFromGlobal(global), global);
        }
        return true;
    }
    switch (link().WMNCHitTest(role_, isEnabled(), hitMask_, local)) {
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
    if (QWindow* window = windowHandle(); window != nullptr && window->startSystemMove()) {
        return;  // the window manager moves the window; moveEvent follows
    }
    followingWindow = this;
    dragStartGlobal_ = global;
    dragStartPos_ = pos();
}

bool TMainForm::handleDragMove(const QPoint& global) {
    if (followingWindow == nullptr) {
        return false;
    }
    followingWindow->move(followingWindow->dragStartPos_ + global -
                          followingWindow->dragStartGlobal_);
    return true;
}

void TMainForm::handleRelease() {
    followingWindow = nullptr;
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
            const QPoint local = control->mapTo(this, mouse->position().toPoint());
            return handlePress(local, mouse->globalPosition().toPoint());
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (handleDragMove(mouse->globalPosition().toPoint())) {
                return true;
            }
            if (mouse->buttons() == Qt::NoButton) {
                // The hit test also runs while the pointer moves, as it does on every move over
                // a window elsewhere; it keeps the link's flag current.
                link().WMNCHitTest(role_, isEnabled(), hitMask_,
                                   control->mapTo(this, mouse->position().toPoint()));
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (followingWindow != nullptr) {
                handleRelease();
                return true;
            }
            return false;
        default:
            return false;
    }
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        handlePress(event->position().toPoint(), event->globalPosition().toPoint());
    }
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (!handleDragMove(event->globalPosition().toPoint()) && event->buttons() == Qt::NoButton) {
        link().WMNCHitTest(role_, isEnabled(), hitMask_, event->position().toPoint());
    }
}

void TMainForm::mouseReleaseEvent(QMouseEvent*) {
    handleRelease();
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (linkedTo_) {
        const bool echo = *linkedTo_ == pos();
        linkedTo_.reset();
        if (echo) {
            return;  // the link put this window here; the other one is there already
        }
    }
    switch (link().WMMove(role_, isEnabled(), MainFormFG != nullptr)) {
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
    if (other->pos() != pos()) {
        other->linkedTo_ = pos();
        other->move(pos());
    }
    // Both come to the top, the foreground above the background.
    if (other->role_ == WindowRole::Background) {
        other->raise();
        raise();
    } else {
        other->raise();
    }
}

void TMainForm::paintEvent(QPaintEvent*) {
    if (role_ == WindowRole::Background && !layered_.isNull()) {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, layered_);
    }
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The foreground is hidden and restored with the main window.
    if (event->type() == QEvent::WindowStateChange && role_ == WindowRole::Background &&
        MainFormFG != nullptr && MainFormFG != this) {
        if (windowState() & Qt::WindowMinimized) {
            MainFormFG->hide();
        } else if (MainFormFG->isHidden()) {
            MainFormFG->show();
            MainFormFG->raise();
        }
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (role_ == WindowRole::Background) {
        emit mainWindowClosed();
    }
}

}  // namespace quarnel
