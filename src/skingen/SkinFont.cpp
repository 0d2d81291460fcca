/*
 * Keeps one font family for the whole process and builds fonts from it. Choose the family before
 * painting any text: fonts made earlier use the default and do not change afterwards.
 */
#include "skingen/SkinFont.h"

#include <QDir>
#include <QFontDatabase>

namespace quarnel::skin {

namespace {
QString& family() {
    static QString name = QStringLiteral("DejaVu Serif");
    return name;
}
}  // namespace

QString chooseSkinFontFamily(const QString& fontDir) {
    const QDir dir(fontDir);
    const QStringList files =
        dir.entryList({"*.otf", "*.ttf", "*.OTF", "*.TTF"}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        // Qt returns -1 for a file it cannot load; the search goes on with the next one.
        if (id < 0) {
            continue;
        }
        if (QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Trajan Pro"))) {
            family() = QStringLiteral("Trajan Pro");
            return family();
        }
    }
    // Set again so that a repeated call does not keep an earlier choice.
    family() = QStringLiteral("DejaVu Serif");
    return family();
}

QFont skinFont(double pixelSize, int weight, double spacing) {
    QFont font(family());
    // Rounds to whole pixels: 12.5 becomes 13.
    font.setPixelSize(static_cast<int>(pixelSize + 0.5));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    if (spacing != 0.0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    return font;
}

}  // namespace quarnel::skin
