/*
 * Runs the window manager and compositor named in environment variables as child processes around
 * the tests, and asks the X server directly what it holds of a window. SetUp() starts the window
 * manager before the compositor and TearDown() stops them in reverse; a failure on the way is kept
 * as text in one shared string, which unavailable() hands out. The free functions below fetch
 * position, shape, states and icon size through xcb, and a screen pixel through Qt. Qt counts in
 * scaled units and the server in device pixels, so deviceScale() links the two.
 */
#include "window/X11Desktop.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/X11Window.h"

namespace quarnel::test {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they need free(), not
// delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// Written by start() and SetUp() and not cleared again here, so a reason stays for the rest of the
// run. Empty means that no step has failed.
std::string unavailableReason;

// Null when the application does not run on X11. The callers here use the result unchecked, so
// they need an X11 session.
xcb_connection_t* connection() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t rootWindow() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* xcb = connection();
    // The 0 is only_if_exists: the server creates an unknown atom, so XCB_ATOM_NONE comes back
    // only when the request itself fails.
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Two CARDINAL or WINDOW values of a property, or nothing.
std::vector<uint32_t> propertyValues(xcb_window_t window, const char* name, uint32_t count) {
    xcb_connection_t* xcb = connection();
    // The count is in 32-bit units, so it caps how many values come back; a longer property is cut
    // there.
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, count),
        nullptr));
    // The server answers with format 0 for a property that is not set, so that case also gives an
    // empty vector.
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 8 bytes are 2 values. They are copied out because the reply is freed
    // on return.
    const int length = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<uint32_t>(values, values + length);
}

// A window manager that follows EWMH sets this property on the root window, so its presence serves
// start() as the sign of readiness.
bool windowManagerRunning() {
    return !propertyValues(rootWindow(), "_NET_SUPPORTING_WM_CHECK", 1).empty();
}

bool compositorReady() {
    return compositorRunning();
}

// How each window manager of the test runs is started: on its own, without a session manager,
// and without a configuration of the player's (i3 gets an empty one, which it would otherwise
// offer to write with a wizard).
struct WindowManagerCommand {
    QString program;
    QStringList arguments;
};

WindowManagerCommand windowManagerCommand(const QString& name, const QString& scratch) {
    if (name == QLatin1String("openbox")) {
        return {name, {QStringLiteral("--sm-disable")}};
    }
    if (name == QLatin1String("xfwm4")) {
        return {name, {QStringLiteral("--replace")}};
    }
    if (name == QLatin1String("mutter")) {
        return {
            name,
            {QStringLiteral("--x11"), QStringLiteral("--replace"), QStringLiteral("--sm-disable")}};
    }
    if (name == QLatin1String("kwin_x11")) {
        return {name, {QStringLiteral("--replace")}};
    }
    if (name == QLatin1String("i3")) {
        const QString config = scratch + QStringLiteral("/i3.config");
        // The file is closed at the end of this block, so its text is written out before the
        // caller starts i3 with it.
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("# i3 config file (v4)\nfont pango:monospace 8\n");
        }
        return {name, {QStringLiteral("-c"), config}};
    }
    return {name, {}};
}

}  // namespace

X11Desktop::X11Desktop() = default;
X11Desktop::~X11Desktop() = default;

const std::string& X11Desktop::unavailable() {
    return unavailableReason;
}

// Tells the test setups apart: openbox at scale 1.5 gives "openbox-x1.5", with "-xftdpi" added if
// QT_SCALE_FACTOR is empty, so the scale came from elsewhere. No window manager, no compositor and
// scale 1 give "bare".
QString X11Desktop::name() {
    QString name = qEnvironmentVariable("QUARNEL_X11_WM");
    if (name.isEmpty()) {
        name = QStringLiteral("bare");
    }
    const QString compositor = qEnvironmentVariable("QUARNEL_X11_COMPOSITOR");
    if (!compositor.isEmpty()) {
        name += u'-' + compositor;
    }
    if (const qreal scale = deviceScale(); scale != 1.0) {
        name += QStringLiteral("-x") + QString::number(scale);
        if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
            name += QStringLiteral("-xftdpi");
        }
    }
    return name;
}

bool X11Desktop::hasWindowManager() {
    return !qEnvironmentVariableIsEmpty("QUARNEL_X11_WM");
}

bool X11Desktop::iconifies() {
    return hasWindowManager() && qEnvironmentVariable("QUARNEL_X11_WM") != QLatin1String("i3");
}

// Polls ready() every 20 ms, for up to 20 s, and returns true once it holds. On failure it returns
// false with the reason stored; a process already created stays in the pointer, where TearDown()
// ends it.
bool X11Desktop::start(std::unique_ptr<QProcess>& process, const QString& program,
                       const QStringList& arguments, const char* what, bool (*ready)()) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        unavailableReason = program.toStdString() + " (the " + what +
                            ") is not installed; scripts/install-deps installs it";
        return false;
    }
    process = std::make_unique<QProcess>();
    // The launcher's scale is the test's, not the window manager's (KWin is a Qt program too).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    process->setProcessEnvironment(environment);
    // Errors go to the test's own error output, which is what "its errors are above" in the
    // message below refers to.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(path, arguments);
    QElapsedTimer guard;
    guard.start();
    while (!ready()) {
        if (process->state() == QProcess::NotRunning || guard.elapsed() > 20000) {
            unavailableReason =
                program.toStdString() + " (the " + what + ") did not start: " +
                (process->state() != QProcess::NotRunning ? std::string("not ready after 20 s")
                 : process->exitStatus() == QProcess::NormalExit
                     ? "exit code " + std::to_string(process->exitCode())
                     : "signal " + std::to_string(process->exitCode())) +
                " (its errors are above)";
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void X11Desktop::SetUp() {
    if (!onX11() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        unavailableReason = "needs an X server (xvfb-run) and xdotool";
        return;
    }
    const QString windowManager = qEnvironmentVariable("QUARNEL_X11_WM");
    if (!windowManager.isEmpty()) {
        const WindowManagerCommand command =
            windowManagerCommand(windowManager, QString::fromStdString(scratch_.path().string()));
        if (!start(windowManager_, command.program, command.arguments, "window manager",
                   windowManagerRunning)) {
            return;
        }
        // Let it settle in (KWin and mutter set up their compositing after they claim the
        // screen).
        QThread::msleep(500);
    }
    const QString compositor = qEnvironmentVariable("QUARNEL_X11_COMPOSITOR");
    if (!compositor.isEmpty()) {
        // The result can be dropped because start() has stored the reason of a failure.
        start(compositor_, compositor, {}, "compositor", compositorReady);
    }
}

void X11Desktop::TearDown() {
    for (auto* process : {&compositor_, &windowManager_}) {
        if (*process) {
            (*process)->terminate();
            // Five seconds to end on its own, then it is killed.
            if (!(*process)->waitForFinished(5000)) {
                (*process)->kill();
                (*process)->waitForFinished(5000);
            }
            process->reset();
        }
    }
}

qreal deviceScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

// Rounds to the nearest device pixel: (3, 5) at scale 1.5 is (4.5, 7.5) and gives (5, 8).
QPoint toDevice(QPoint global) {
    return (QPointF(global) * deviceScale()).toPoint();
}

// Translates the window's own origin (0, 0) to root coordinates. X11 coordinates have 16 bits, so
// the -100000 of a failed request can't be mistaken for a real position.
QPoint serverDevicePosition(const QWidget* window) {
    xcb_connection_t* xcb = connection();
    const ReplyPtr<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        xcb,
        xcb_translate_coordinates(xcb, static_cast<xcb_window_t>(window->winId()), rootWindow(), 0,
                                  0),
        nullptr));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-100000, -100000);
}

// The way back from toDevice(): (5, 8) at scale 1.5 gives (3, 5).
QPoint serverPosition(const QWidget* window) {
    const QPoint device = serverDevicePosition(window);
    const qreal scale = deviceScale();
    return QPoint(static_cast<int>(std::lround(device.x() / scale)),
                  static_cast<int>(std::lround(device.y() / scale)));
}

QRgb screenPixel(QPoint global) {
    // A point covers scale x scale device pixels: the one at its top-left corner.
    const QImage grabbed =
        QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    // Alpha is forced to opaque, so the result compares equal to a plain qRgb() colour.
    return grabbed.pixel(0, 0) | 0xff000000u;
}

// Alpha is not compared. At scale 1 the channels must match exactly; otherwise each may be off by
// 40, so 100 against 140 passes and 141 does not.
bool similarColour(QRgb shown, QRgb expected) {
    // At a scale other than 1 the pictures are spread smoothly over the device pixels, which
    // mixes a little of each neighbour in.
    const int tolerance = deviceScale() == 1.0 ? 0 : 40;
    return std::abs(qRed(shown) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(shown) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(shown) - qBlue(expected)) <= tolerance;
}

// The property holds atoms, so each needs a further request for its name; an atom whose name can't
// be fetched is left out. At most 32 states are read.
QStringList netWmStates(const QWidget* window) {
    xcb_connection_t* xcb = connection();
    QStringList names;
    for (const uint32_t state :
         propertyValues(static_cast<xcb_window_t>(window->winId()), "_NET_WM_STATE", 32)) {
        const ReplyPtr<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(xcb, xcb_get_atom_name(xcb, state), nullptr));
        if (name) {
            // The name in the reply has no terminating zero, so its length must be passed.
            names.append(QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                             xcb_get_atom_name_name_length(name.get())));
        }
    }
    return names;
}

// The property starts with the width and height of its first icon, followed by the pixels, so two
// values are enough. An invalid size means no icon.
QSize windowIconSize(const QWidget* window) {
    const std::vector<uint32_t> values =
        propertyValues(static_cast<xcb_window_t>(window->winId()), "_NET_WM_ICON", 2);
    if (values.size() < 2) {
        return {};
    }
    return QSize(static_cast<int>(values[0]), static_cast<int>(values[1]));
}

// Rectangles are in device pixels relative to the window's origin, not in Qt's units. The input
// shape decides where the window takes the pointer, the bounding shape where it shows. A failed
// request gives an empty region, just like an empty shape.
QRegion windowShape(const QWidget* window, bool input) {
    xcb_connection_t* xcb = connection();
    const ReplyPtr<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(
        xcb,
        xcb_shape_get_rectangles(xcb, static_cast<xcb_window_t>(window->winId()),
                                 input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING),
        nullptr));
    if (!reply) {
        return {};
    }
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
    QRegion region;
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i) {
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    return region;
}

}  // namespace quarnel::test
