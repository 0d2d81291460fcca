/*
 * Checks what the launcher puts on the desktop at two levels. The entry text, the desktop folder
 * lookup and the icon file name are compared as plain results, while CreateDesktopIcon is run for
 * real and judged by the files it leaves. Those runs share the TemporaryHome fixture, which must
 * redirect the environment before the call, so that paths are resolved inside a throwaway home.
 * One test goes further and lets gio start the program from the written entry.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "support/QProcessReport.h"
#include "ui/CreateDesktopIcon.h"
#include "ui/DesktopEntry.h"
#include "ui/UserDirs.h"

namespace quarnel {
namespace {

// A failed open ends only this helper, since ASSERT_TRUE returns from the function it stands in;
// the calling test records the failure and runs on. The file is closed on return, so a reader
// afterwards sees all the bytes.
void writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that is missing or can't be opened reads as empty, the same as an empty file.
QByteArray readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DesktopEntry, ExecArgumentQuoting) {
    struct Case {
        QString program;
        QString execValue;  // as it stands in the file after Exec=
    };
    // Two escapings are stacked. Quoting puts a backslash before a double quote, backtick, dollar
    // or backslash, then the entry's string escaping doubles every backslash: back\slash becomes
    // back\\slash, then back\\\\slash. A tab meets only the second layer and becomes \t with one
    // backslash; % is doubled because a single one starts a field code.
    const Case cases[] = {
        {"/opt/game/launcher", R"("/opt/game/launcher")"},
        {"/opt/my game/run", R"("/opt/my game/run")"},
        {R"(/g/a"b)", R"("/g/a\\"b")"},
        {"/g/$HOME`id`", R"("/g/\\$HOME\\`id\\`")"},
        {R"(/g/back\slash)", R"("/g/back\\\\slash")"},
        {"/g/100%", R"("/g/100%%")"},
        {"/g/tab\there", R"("/g/tab\there")"},
    };
    for (const Case& c : cases) {
        DesktopEntry entry;
        entry.program = c.program;
        const QString text = QString::fromUtf8(desktopEntryText(entry));
        // The newlines on both sides pin the whole line, so a longer value or a key that merely
        // ends in Exec= can't match.
        EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + c.execValue + u'\n'))
            << c.program.toStdString() << "\n"
            << text.toStdString();
    }
}

TEST(DesktopEntry, EveryKeyOfTheLauncherEntry) {
    // Filled by position: reordering the fields of DesktopEntry would move these values to other
    // keys.
    DesktopEntry entry{"Quarnel",
                       "Play Quarnel",
                       "/games/q/quarnel-launcher",
                       "/games/q/",
                       "/home/p/.local/share/icons/quarnel-Quarnel.png",
                       "quarnel-launcher"};
    // Comparing the whole text also fixes the order of the keys and rules out extra ones.
    EXPECT_EQ(
        QString::fromUtf8(desktopEntryText(entry)),
        QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Quarnel\n"
                       "Comment=Play Quarnel\nExec=\"/games/q/quarnel-launcher\"\n"
                       "Path=/games/q/\nIcon=/home/p/.local/share/icons/quarnel-Quarnel.png\n"
                       "Terminal=false\nCategories=Game;\nStartupWMClass=quarnel-launcher\n"));
    // A raw line break would end the Name line and let the rest pass as a line of its own, so it
    // has to come out as a backslash and an n.
    entry.name = "two\nlines";
    entry.icon.clear();
    const QString text = QString::fromUtf8(desktopEntryText(entry));
    EXPECT_TRUE(text.contains("\nName=two\\nlines\n"));
    EXPECT_FALSE(text.contains("Icon="));
}

TEST(UserDirs, DesktopFolderLookup) {
    QTemporaryDir dir;
    const QString file = dir.filePath("user-dirs.dirs");
    struct Case {
        QByteArray content;  // empty: no file
        QString expected;    // relative to the home folder "/h" unless absolute
    };
    const Case cases[] = {
        {"", "/h/Desktop"},
        {"# xdg-user-dirs\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/h/Schreibtisch"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DESKTOP_DIR=\"/data/desk/\"\n", "/data/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\\\x\"\n", "/h/My \"Desk\" \\x"},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", "/h"},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", "/h/Desktop"},
        {"XDG_DESKTOP_DIR=\"relative/path\"\n", "/h/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOMEX/y\"\n", "/h/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/open\n", "/h/Desktop"},
        {"#XDG_DESKTOP_DIR=\"$HOME/commented\"\n", "/h/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "/h/b"},
        {"  XDG_DESKTOP_DIR = \"$HOME/spaced\"\n", "/h/spaced"},
    };
    for (const Case& c : cases) {
        // Keeps the rows independent: a row without content must find no file, not the one of the
        // row before.
        QFile::remove(file);
        if (!c.content.isEmpty()) {
            writeText(file, c.content);
        }
        EXPECT_EQ(desktopFolder("/h", file), c.expected) << c.content.toStdString();
    }
    // The last row's file is still there and names a folder under $HOME, yet without a home folder
    // the result is empty.
    EXPECT_EQ(desktopFolder("", file), QString());
}

// Points HOME (and nothing else of XDG) at a temporary folder for one test.
class TemporaryHome : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        for (int i = 0; i < 4; ++i) {
            saved_[i] = qgetenv(names[i]);
        }
        qputenv("HOME", home_.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i) {
            // A null array means the variable was unset; putting it back as an empty value would
            // leave it set.
            if (saved_[i].isNull()) {
                qunsetenv(names[i]);
            } else {
                qputenv(names[i], saved_[i]);
            }
        }
    }
    QString home() const { return home_.path(); }

    static constexpr const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                            "DBUS_SESSION_BUS_ADDRESS"};
    QTemporaryDir home_;
    // saved_[i] belongs to names[i]; a new name needs this size and both loop limits raised too.
    QByteArray saved_[4];
};

TEST_F(TemporaryHome, ShortcutOnTheDesktopAndInTheApplicationsMenu) {
    writeText(home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    // The folder has to exist beforehand, because CreateDesktopIcon doesn't create a missing
    // desktop folder.
    QDir().mkpath(home() + "/Bureau");
    writeText(home() + "/Bureau/Quarnel.desktop", "edited by the player\n");
    const QByteArray icon("\x89PNG fake icon bytes");

    CreateDesktopIcon("/games/q w/quarnel-launcher", "Quarnel", "/games/q w/", "Play Quarnel",
                      icon);

    const QString onDesktop = home() + "/Bureau/Quarnel.desktop";
    const QString inMenu = home() + "/.local/share/applications/Quarnel.desktop";
    const QString iconPath = home() + "/.local/share/icons/quarnel-Quarnel.png";
    const QByteArray text = readText(onDesktop);
    // Two missing files would compare equal here; the startsWith check below rules that out.
    EXPECT_EQ(text, readText(inMenu));
    EXPECT_EQ(readText(iconPath), icon);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=Quarnel\n"));
    EXPECT_TRUE(text.contains("\nComment=Play Quarnel\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/games/q w/quarnel-launcher\"\n"));
    EXPECT_TRUE(text.contains("\nPath=/games/q w/\n"));
    EXPECT_TRUE(text.contains("\nIcon=" + iconPath.toUtf8() + "\n"));
    for (const QString& path : {onDesktop, inMenu}) {
        EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ExeOwner) << path.toStdString();
    }
}

// A shortcut that an update renamed: the entries of the old name that start this launcher go, in
// both folders; entries of other programs, or of another launcher, stay.
TEST_F(TemporaryHome, EntriesOfThisLauncherUnderAnotherNameAreRemoved) {
    // The $ is escaped in the Exec line, so the old entry is found only if the comparison allows
    // for the escaping.
    const QString launcher = "/games/q $w/quarnel-launcher";
    QDir().mkpath(home() + "/Desktop");
    CreateDesktopIcon(launcher, "Old Name", "/games/q $w/", "Play Quarnel");
    // Same program file name in another folder: the match must be on the full path.
    CreateDesktopIcon("/games/other/quarnel-launcher", "Other Game", "/games/other/",
                      "Play Quarnel");
    const QByteArray unrelated = "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n";
    writeText(home() + "/Desktop/Editor.desktop", unrelated);
    // The same path in a line of another key, or with arguments, is no entry of this launcher.
    const QByteArray mention =
        readText(home() + "/Desktop/Old Name.desktop").replace("Exec=", "TryExec=");
    writeText(home() + "/Desktop/Mention.desktop", mention);

    CreateDesktopIcon(launcher, "New Name", "/games/q $w/", "Play Quarnel");

    for (const QString& folder : {home() + "/Desktop", home() + "/.local/share/applications"}) {
        EXPECT_FALSE(QFileInfo::exists(folder + "/Old Name.desktop")) << folder.toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + "/New Name.desktop")) << folder.toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + "/Other Game.desktop")) << folder.toStdString();
    }
    // A deleted entry would read as empty, so these two lines check both that the files survived
    // and that their bytes are unchanged.
    EXPECT_EQ(readText(home() + "/Desktop/Editor.desktop"), unrelated);
    EXPECT_EQ(readText(home() + "/Desktop/Mention.desktop"), mention);
}

TEST_F(TemporaryHome, NothingWithoutNameAndNoDesktopFolderCreated) {
    CreateDesktopIcon("/g/launcher", "", "/g/", "Play Quarnel", QByteArray("icon"));
    // An icon was passed, so this also shows that an empty name stops the call before the icon is
    // stored.
    EXPECT_FALSE(QFileInfo::exists(home() + "/.local"));
    EXPECT_FALSE(QFileInfo::exists(home() + "/Desktop"));

    // ~/Desktop does not exist: no desktop entry there, the menu entry still comes.
    CreateDesktopIcon("/g/launcher", "Game", "/g/", "Play Quarnel");
    EXPECT_FALSE(QFileInfo::exists(home() + "/Desktop"));
    EXPECT_TRUE(QFileInfo::exists(home() + "/.local/share/applications/Game.desktop"));
    EXPECT_FALSE(readText(home() + "/.local/share/applications/Game.desktop").contains("Icon="));
}

// The strongest check of the quoting: GLib itself starts the entry of a program whose path is
// full of characters a shell or a desktop would take apart. (A '%' is left out: GLib looks for the
// program before it turns "%%" back into "%", so no spelling of such a path works with GLib.)
TEST_F(TemporaryHome, GioStartsTheProgramNamedByTheEntry) {
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty()) {
        GTEST_SKIP() << "gio is not installed";
    }
    const QString folder = home() + "/odd $x `y` \"q\" \\b";
    QDir().mkpath(folder);
    QDir().mkpath(home() + "/Desktop");
    const QString program = folder + "/game;run";
    const QString marker = home() + "/started";
    // The script writes its working folder to the marker, which proves both that it was started
    // and that Path was honoured.
    writeText(program, "#!/bin/sh\npwd > \"$HOME/started\"\n");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    CreateDesktopIcon(program, "Odd", folder + "/", "Play Quarnel");
    QProcess launch;
    // The arguments go to gio without a shell, so the quoting inside the entry is the only one at
    // work.
    launch.start(gio, {"launch", home() + "/Desktop/Odd.desktop"});
    ASSERT_TRUE(test::finishProcess(launch, 20000).finished);
    // gio may return before the program it started has run, so the marker is awaited for up to 200
    // x 50 ms, about 10 seconds.
    for (int i = 0; i < 200 && !QFileInfo::exists(marker); ++i) {
        QThread::msleep(50);
    }
    EXPECT_EQ(readText(marker).trimmed(), folder.toUtf8());
}

TEST(DesktopIconFileName, KeepsOnlyPlainCharacters) {
    EXPECT_EQ(desktopIconFileName("Quarnel"), "quarnel-Quarnel.png");
    // Spaces and slashes become underscores while dots stay; with no slash left, the ".." can't
    // lead out of the icon folder.
    EXPECT_EQ(desktopIconFileName("My Game/../x"), "quarnel-My_Game_.._x.png");
}

}  // namespace
}  // namespace quarnel
