/*
 * Asks the X server, over Qt's own xcb connection, for what the windows need beyond Qt: shapes,
 * placement, the compositor check and window states. connection() is the gate: off X11 it gives
 * null, and its callers fall back to a plain move, to false or to doing nothing. Requests without
 * an answer are followed by a flush, while those with a reply wait for it.
 */
#include "ui/X11Window.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace quarnel {

namespace {

// xcb hands out replies allocated with malloc and leaves them to the caller, so they must go
// through free and not delete.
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
    // Searched from the last colon on, since a host name may hold dots too: in "my.host:0" none
    // follows the colon, and the screen is 0.
    const qsizetype dot = display.indexOf(u'.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0) {
        return 0;
    }
    return display.mid(dot + 1).toInt();
}

// The protocol's rectangles have 16-bit fields, so a region passed here has to stay within -32768
// to 32767.
std::vector<xcb_rectangle_t> rectanglesOf(const QRegion& region) {
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& rect : region) {
        rectangles.push_back({static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                              static_cast<uint16_t>(rect.width()),
                              static_cast<uint16_t>(rect.height())});
    }
    return rectangles;
}

xcb_atom_t internAtom(xcb_connection_t* xcb, const char* name) {
    // The 0 lets the server create an atom it does not know yet, so a missing reply means that the
    // request failed.
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

QPoint screenOrigin(const QWidget* window) {
    const QScreen* screen = window->screen();
    return screen != nullptr ? screen->geometry().topLeft() : QPoint();
}

void setShape(QWidget* window, xcb_shape_kind_t kind, const QRegion& region) {
    xcb_connection_t* xcb = connection();
    if (xcb == nullptr || window == nullptr) {
        return;
    }
    // winId() creates the native window when there is none yet.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::vector<xcb_rectangle_t> rectangles = rectanglesOf(region);
    // An empty region sends no rectangles, which sets an empty shape; it does not remove the
    // shape.
    xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                         static_cast<uint32_t>(rectangles.size()), rectangles.data());
    // xcb buffers its requests: without the flush the shape could wait until something else is
    // sent.
    xcb_flush(xcb);
}

}  // namespace

bool onX11() {
    // The name of the Qt platform plugin in use, so a run on the Wayland plugin counts as not X11
    // even when DISPLAY is set.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

qreal windowScale(const QWidget* window) {
    // Before the widget has a QWindow, the ratio of its screen stands in.
    const QWindow* handle = window->windowHandle();
    if (handle != nullptr) {
        return handle->devicePixelRatio();
    }
    const QScreen* screen = window->screen();
    return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

// Scales about the screen's top-left corner, which is the same in both systems: on a screen at x
// 1920 with scale 2, x 2020 becomes 1920 + 100 * 2 = 2120.
QPoint toDevicePosition(const QWidget* window, QPoint position) {
    const QPoint origin = screenOrigin(window);
    const qreal scale = windowScale(window);
    return origin + QPoint(static_cast<int>(std::lround((position.x() - origin.x()) * scale)),
                           static_cast<int>(std::lround((position.y() - origin.y()) * scale)));
}

// The way back, rounded to the nearest point, so a device position may not survive the round trip:
// at scale 2 on that screen, x 2121 gives 2021, which maps to 2122.
QPoint fromDevicePosition(const QWidget* window, QPoint position) {
    const QPoint origin = screenOrigin(window);
    const qreal scale = windowScale(window);
    return origin + QPoint(static_cast<int>(std::lround((position.x() - origin.x()) / scale)),
                           static_cast<int>(std::lround((position.y() - origin.y()) / scale)));
}

QRegion toDeviceRegion(const QRegion& region, qreal scale) {
    if (scale == 1.0) {
        return region;
    }
    QRegion device;
    for (const QRect& rect : region) {
        // Edges round outwards, so a partly covered device pixel belongs to the region and
        // neighbours leave no gap: at scale 1.5, x 1 with width 1 runs from floor(1.5) = 1 to
        // ceil(3.0) = 3.
        const int left = static_cast<int>(std::floor(rect.x() * scale));
        const int top = static_cast<int>(std::floor(rect.y() * scale));
        const int right = static_cast<int>(std::ceil((rect.x() + rect.width()) * scale));
        const int bottom = static_cast<int>(std::ceil((rect.y() + rect.height()) * scale));
        device += QRect(left, top, right - left, bottom - top);
    }
    return device;
}

void placeWindow(QWidget* window, QPoint position) {
    xcb_connection_t* xcb = connection();
    if (xcb == nullptr) {
        window->move(position);
        return;
    }
    // Qt's coordinates are device-independent; the server counts device pixels.
    const QPoint device = toDevicePosition(window, position);
    // The values must come in the order of the mask bits, x before y. A negative position keeps
    // its bits in the cast, and the server reads them as signed.
    const uint32_t values[] = {static_cast<uint32_t>(device.x()),
                               static_cast<uint32_t>(device.y())};
    xcb_configure_window(xcb, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(xcb);
}

// A compositing manager owns the selection named after its screen, so an owner means that one
// runs. Each call waits for two replies. Off X11 the answer is false, which is why updateOutline
// asks onX11() first.
bool compositorRunning() {
    xcb_connection_t* xcb = connection();
    if (xcb == nullptr) {
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreen());
    const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr));
    if (!atom) {
        return false;
    }
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void setInputShape(QWidget* window, const QRegion& deviceRegion) {
    setShape(window, XCB_SHAPE_SK_INPUT, deviceRegion);
}

void setBoundingShape(QWidget* window, const QRegion& deviceRegion) {
    setShape(window, XCB_SHAPE_SK_BOUNDING, deviceRegion);
}

void skipTaskbarAndPager(QWidget* window) {
    xcb_connection_t* xcb = connection();
    if (xcb == nullptr || window == nullptr) {
        return;
    }
    // Set on the unmapped window, the state is the window manager's to read when it maps it; Qt
    // keeps atoms it does not know when it writes its own states there.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmState = internAtom(xcb, "_NET_WM_STATE");
    std::vector<xcb_atom_t> present;
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 0, id, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr));
    // A window without the property answers with format 0 and leaves `present` empty. The value
    // length is in bytes: 8 bytes are two atoms.
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        present.assign(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
    }
    std::vector<xcb_atom_t> missing;
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t state = internAtom(xcb, name);
        if (std::find(present.begin(), present.end(), state) == present.end()) {
            missing.push_back(state);
        }
    }
    if (!missing.empty()) {
        // Appending keeps the states already there, and the search above keeps a second call from
        // adding these twice.
        xcb_change_property(xcb, XCB_PROP_MODE_APPEND, id, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(missing.size()), missing.data());
        xcb_flush(xcb);
    }
}

bool iconified(const QWidget* window) {
    xcb_connection_t* xcb = connection();
    // Without a QWindow the answer is false, and winId() is not made to create a native window
    // just for the question.
    if (xcb == nullptr || window == nullptr || window->windowHandle() == nullptr) {
        return false;
    }
    const xcb_atom_t wmState = internAtom(xcb, "WM_STATE");
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(xcb,
                               xcb_get_property(xcb, 0, static_cast<xcb_window_t>(window->winId()),
                                                wmState, wmState, 0, 1),
                               nullptr));
    // WM_STATE is written by the window manager; a window that has none yet counts as not
    // iconified. The state is the first 32-bit value, hence the 4 bytes.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return false;
    }
    constexpr uint32_t iconicState = 3;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == iconicState;
}

}  // namespace quarnel
