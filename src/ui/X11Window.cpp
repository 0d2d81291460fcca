/*
 * Sends window shape and position requests straight to the X server and asks it for a compositor,
 * over the connection Qt already holds. The requests pass through connection(), which gives null
 * off X11: then placeWindow() falls back to Qt's own move, compositorRunning() answers false and
 * the shape setters do nothing. Requests that expect no reply are flushed at once, or they could
 * wait in the output buffer.
 */
#include "ui/X11Window.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quarnel {

namespace {

// xcb replies are allocated with malloc and belong to the caller, so they must be released with
// free and not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_connection_t* connection() {
    if (!onX11()) {
        return nullptr;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The screen number of $DISPLAY (":0.1" is screen 1), 0 when it names none.
int displayScreen() {
    const QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype colon = display.lastIndexOf(u':');
    // The search starts at the last colon, so dots in a host name do not count: "a.b:0.1" gives
    // screen 1 and "a.b:0" gives 0.
    const qsizetype dot = display.indexOf(u'.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0) {
        return 0;
    }
    return display.mid(dot + 1).toInt();
}

std::vector<xcb_rectangle_t> rectanglesOf(const QRegion& region) {
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& rect : region) {
        // The protocol's rectangles hold 16-bit numbers, so the region's coordinates and sizes
        // must fit them.
        rectangles.push_back({static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                              static_cast<uint16_t>(rect.width()),
                              static_cast<uint16_t>(rect.height())});
    }
    return rectangles;
}

void setShape(QWidget* window, xcb_shape_kind_t kind, const QRegion& region) {
    xcb_connection_t* xcb = connection();
    if (xcb == nullptr || window == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::vector<xcb_rectangle_t> rectangles = rectanglesOf(region);
    // SET replaces the whole earlier shape of this kind. An empty region sends no rectangles and
    // leaves an empty shape, which is not the same as removing the shape.
    xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                         static_cast<uint32_t>(rectangles.size()), rectangles.data());
    xcb_flush(xcb);
}

}  // namespace

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void placeWindow(QWidget* window, QPoint position) {
    xcb_connection_t* xcb = connection();
    if (xcb == nullptr) {
        window->move(position);
        return;
    }
    // The values must stand in the order of the mask bits, x before y. A negative coordinate keeps
    // its bit pattern in the cast, and the server reads it as signed again.
    const uint32_t values[] = {static_cast<uint32_t>(position.x()),
                               static_cast<uint32_t>(position.y())};
    xcb_configure_window(xcb, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(xcb);
}

bool compositorRunning() {
    xcb_connection_t* xcb = connection();
    if (xcb == nullptr) {
        return false;
    }
    // A compositing manager announces itself by owning the selection named after its screen, such
    // as _NET_WM_CM_S0 for screen 0. Asking takes two round trips to the server, one for the atom
    // and one for the owner.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreen());
    const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr));
    if (!atom) {
        return false;
    }
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, atom->atom), nullptr));
    // A failed request gives a null reply and counts as no compositor, as does a selection without
    // an owner.
    return owner && owner->owner != XCB_NONE;
}

void setInputShape(QWidget* window, const QRegion& region) {
    setShape(window, XCB_SHAPE_SK_INPUT, region);
}

void setBoundingShape(QWidget* window, const QRegion& region) {
    setShape(window, XCB_SHAPE_SK_BOUNDING, region);
}

}  // namespace quarnel
