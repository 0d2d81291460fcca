// Runs the X11 window tests inside a QApplication on the desktop that X11Desktop sets up (a window
// manager and a compositor where the environment asks for them).
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "window/X11Desktop.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // gtest owns the environments it is given.
    ::testing::AddGlobalTestEnvironment(std::make_unique<quarnel::test::X11Desktop>().release());
    return RUN_ALL_TESTS();
}
