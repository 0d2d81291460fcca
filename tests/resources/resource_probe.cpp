// resource-probe: a launcher-like program that loads the resources appended to its own file, the
// way the launcher does at start-up, and prints what it finds. Tests rewrite copies of it with
// skelder and pngpack and read the result back through it.
//
//   resource-probe settings   LoadStartupConfiguration, then the seven members of AppSettings
//   resource-probe strings    every text of the string table as "id: text" (line feeds as \n)
//   resource-probe pack       TPngPack from resource 1: its entries in load order and each size
//   resource-probe fonts      RegisterLanguageFonts, then whether "Trajan Pro" is a family
//   resource-probe mirrors    the mirrors' base addresses, one a line
//
// Failures end the process as in the launcher (exit code 1); message boxes are printed as
// "CAPTION: TEXT" on standard error.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <exception>

#include "resources/AppSettings.h"
#include "resources/LoadStartupConfiguration.h"
#include "resources/LoadStr.h"
#include "resources/MirrorsResource.h"
#include "resources/ProcessBundle.h"
#include "resources/ProcessEnd.h"
#include "resources/RegisterLanguageFonts.h"
#include "resources/TPngPack.h"

using namespace quarnel;

namespace {

void print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
}

QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

int settings() {
    if (!LoadStartupConfiguration()) {
        endProcess(1);
    }
    print(QStringLiteral("reservedText=") + AppSettings.reservedText);
    print(QStringLiteral("serverAddress=") + AppSettings.serverAddress);
    print(QStringLiteral("shortcutName=") + AppSettings.shortcutName);
    print(QStringLiteral("gameExecutable=") + AppSettings.gameExecutable);
    print(QStringLiteral("skipShortcut=%1").arg(AppSettings.skipShortcut ? "true" : "false"));
    print(QStringLiteral("reservedFlag=%1").arg(AppSettings.reservedFlag ? "true" : "false"));
    print(QStringLiteral("stamp=%1").arg(AppSettings.stamp, 0, 'g', 17));
    return 0;
}

int strings() {
    for (int id = 0; id <= 0xFFFF; ++id) {
        if (const QString text = LoadStr(id); !text.isEmpty()) {
            print(QStringLiteral("%1: %2").arg(id).arg(oneLine(text)));
        }
    }
    return 0;
}

int pack() {
    TPngPack imagePack(1);
    for (const TEntry& entry : imagePack.Entries()) {
        QImage image;
        imagePack.GetImage(entry.id, image);
        print(QStringLiteral("%1 %2x%3").arg(entry.id).arg(image.width()).arg(image.height()));
    }
    return 0;
}

int fonts() {
    RegisterLanguageFonts();
    const bool found = QFontDatabase::families().contains(QStringLiteral("Trajan Pro"));
    print(found ? QStringLiteral("family Trajan Pro") : QStringLiteral("no family Trajan Pro"));
    return found ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    const QString mode = argc == 2 ? QString::fromUtf8(argv[1]) : QString();
    try {
        if (mode == QLatin1String("settings")) {
            return settings();
        }
        if (mode == QLatin1String("strings")) {
            return strings();
        }
        if (mode == QLatin1String("pack")) {
            return pack();
        }
        if (mode == QLatin1String("mirrors")) {
            for (const QString& mirror : loadMirrors(*processBundle())) {
                std::printf("%s\n", mirror.toUtf8().constData());
            }
            return 0;
        }
        if (mode == QLatin1String("fonts")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication application(argc, argv);
            return fonts();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 2;
    }
    std::fprintf(stderr, "usage: resource-probe settings|strings|pack|fonts\n");
    return 2;
}
