// Which AppImage the launcher trusts as the file it runs from.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/AppImagePath.h"

namespace quarnel {
namespace {

TEST(AppImagePath, TrustedOnlyForAnExecutableInsideTheMountedImage) {
    struct Case {
        const char* appImage;
        const char* appDir;
        const char* executable;
        const char* expected;
    };
    const Case cases[] = {
        // The launcher packaged as an AppImage, run from its mount.
        {"/home/p/Game.AppImage", "/tmp/.mount_GameAb", "/tmp/.mount_GameAb/usr/bin/launcher",
         "/home/p/Game.AppImage"},
        {"/home/p/Game.AppImage", "/tmp/.mount_GameAb/", "/tmp/.mount_GameAb/launcher",
         "/home/p/Game.AppImage"},
        // Started by another AppImage-packaged program, which passed its variables on.
        {"/opt/Manager.AppImage", "/tmp/.mount_Manag", "/home/p/game/quarnel-launcher", ""},
        // A folder whose name only begins like the mount.
        {"/opt/Manager.AppImage", "/tmp/.mount_Manag", "/tmp/.mount_Manager/launcher", ""},
        {"/opt/Manager.AppImage", "/tmp/.mount_Manag", "/tmp/.mount_Manag", ""},
        // Half of the pair, or nothing.
        {"/home/p/Game.AppImage", "", "/tmp/.mount_GameAb/launcher", ""},
        {"", "/tmp/.mount_GameAb", "/tmp/.mount_GameAb/launcher", ""},
        {"", "", "/home/p/game/quarnel-launcher", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trustedAppImage(c.appImage, c.appDir, c.executable), QString(c.expected))
            << c.appImage << " | " << c.appDir << " | " << c.executable;
    }
}

TEST(AppImagePath, TheMountIsComparedWithItsLinksResolved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mount = QDir(dir.path()).canonicalPath() + "/mount";
    ASSERT_TRUE(QDir().mkpath(mount + "/usr/bin"));
    ASSERT_TRUE(QFile::link(mount, dir.path() + "/link"));
    EXPECT_EQ(trustedAppImage("/a.AppImage", dir.path() + "/link", mount + "/usr/bin/launcher"),
              QString("/a.AppImage"));
}

}  // namespace
}  // namespace quarnel
