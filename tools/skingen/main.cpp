/*
 * Picks a font for the lettering and then has the skin drawn into OUTDIR, on Qt's offscreen
 * platform unless the environment names another.
 */
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

#include "skingen/SkinFont.h"
#include "skingen/SkinWriter.h"

#ifndef QUARNEL_SKIN_FONT_DIR
#define QUARNEL_SKIN_FONT_DIR ""
#endif

// quarnel-skingen [--font-dir DIR] OUTDIR
// Draws every picture of the launcher's skin into OUTDIR, with the lists that name them.
int main(int argc, char** argv) {
    // Qt reads this variable while QGuiApplication is constructed, so it must be set before;
    // offscreen lets the tool run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString fontDir = QStringLiteral(QUARNEL_SKIN_FONT_DIR);
    if (args.size() >= 2 && args.front() == QLatin1String("--font-dir")) {
        fontDir = args.at(1);
        args = args.mid(2);
    }
    // With the option cut off, exactly OUTDIR must remain; exit code 2 marks wrong usage, 1 a
    // failed write.
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: quarnel-skingen [--font-dir DIR] OUTDIR\n");
        return 2;
    }
    const QString family = quarnel::skin::chooseSkinFontFamily(fontDir);
    std::fprintf(stderr, "quarnel-skingen: lettering in \"%s\"\n", qPrintable(family));
    try {
        quarnel::skin::writeSkin(args.front());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarnel-skingen: %s\n", e.what());
        return 1;
    }
    return 0;
}
