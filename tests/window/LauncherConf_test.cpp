// The player's launcher.conf: where it is, and what a missing, unreadable or odd file means.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "ui/LauncherConf.h"

using namespace quarnel;

TEST(LauncherConf, PathFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may change the storage getenv points to. Afterwards the
    // pointer only tells whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/elsewhere", 1);
    EXPECT_EQ(launcherConfPath(QStringLiteral("/home/p")),
              QStringLiteral("/tmp/elsewhere/quarnel/launcher.conf"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(launcherConfPath(QStringLiteral("/home/p")),
              QStringLiteral("/home/p/.config/quarnel/launcher.conf"));
    // If the variable was unset at the start, the unsetenv above has already restored that state.
    if (old) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    }
}

TEST(LauncherConf, ReadsTheCapAndIgnoresTheRest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("launcher.conf"));
    // Truncate empties the one shared file on each call, so no line of an earlier case can affect
    // the next.
    const auto conf = [&](const char* text) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        return readLauncherConf(path).limitRate;
    };
    // K counts 1024 bytes, so 500K is 512000.
    EXPECT_EQ(conf("limit-rate = 500K\n"), 500 * 1024);
    // M is 1024 * 1024, so 4M is 4194304. The comment, the blank line, the spaces around the pair
    // and the unknown key change nothing.
    EXPECT_EQ(conf("# my cap\n\n  limit-rate=4M  \nother = 1\n"), 4 << 20);
    EXPECT_EQ(conf("limit-rate = 1K\n"), 0) << "under the minimum: no cap";
    EXPECT_EQ(conf("limit-rate = fast\n"), 0);
    EXPECT_EQ(conf("# limit-rate = 4M\n"), 0);
    EXPECT_EQ(conf("limit-rate = 4M\nlimit-rate = 500K\n"), 500 * 1024) << "the last line wins";
    EXPECT_EQ(readLauncherConf(dir.filePath(QStringLiteral("absent.conf"))).limitRate, 0);
    // A folder where the file should be cannot be read as one.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.conf")));
    EXPECT_EQ(readLauncherConf(dir.filePath(QStringLiteral("folder.conf"))).limitRate, 0);
}
