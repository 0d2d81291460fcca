#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QRgb>
#include <QSize>
#include <QString>
#include <memory>
#include <string>

class QWidget;

namespace quarnel::test {

// The desktop an X11 window test runs on: the X server of $DISPLAY (xvfb-run's), with the window
// manager named by QUARNEL_X11_WM ("openbox") and the compositor named by QUARNEL_X11_COMPOSITOR
// ("xcompmgr"), each started here before the first test and ended after the last. Register one
// with ::testing::AddGlobalTestEnvironment.
class X11Desktop : public ::testing::Environment {
  public:
    X11Desktop();
    ~X11Desktop() override;
    void SetUp() override;
    void TearDown() override;

    // Why the asked-for desktop is not there (not on X11, a program missing or not starting);
    // empty when it is. Tests skip with it.
    static const std::string& unavailable();
    // "bare", "openbox", "openbox-xcompmgr": names the run in saved screenshots.
    static QString name();
    static bool hasWindowManager();

  private:
    bool start(std::unique_ptr<QProcess>& process, const QString& program,
               const QStringList& arguments, const char* what, bool (*ready)());

    std::unique_ptr<QProcess> windowManager_;
    std::unique_ptr<QProcess> compositor_;
};

// Where the X server has the top-left corner of a top-level window now (screen coordinates),
// asked of the server itself, not of Qt.
QPoint serverPosition(const QWidget* window);

// The colour of one screen pixel as the X server has it, opaque.
QRgb screenPixel(QPoint global);

// The first two values of a window's _NET_WM_ICON: the width and height of its first icon; (0, 0)
// without one.
QSize windowIconSize(const QWidget* window);

}  // namespace quarnel::test
