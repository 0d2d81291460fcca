/*
 * Writes a built skin to a folder: first the pictures, then the two text lists, then a preview
 * composed from the same skin. The first failure throws and ends the run, leaving the files
 * written so far in place.
 */
#include "skingen/SkinWriter.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <stdexcept>

#include "skingen/Preview.h"

namespace quarnel::skin {

namespace {

void savePng(const QImage& image, const QString& path) {
    QImageWriter writer(path, "png");
    // Quality 0 asks for the strongest deflate; the writer's "compression" setting would
    // store the picture uncompressed instead.
    writer.setQuality(0);
    if (!writer.write(image)) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 writer.errorString().toStdString());
    }
}

// A short write counts as a failure too, not just a file that cannot be opened.
void saveText(const QByteArray& text, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
}

}  // namespace

void writeSkin(const Skin& skin, const QString& outDir) {
    // mkpath also succeeds when the folder already exists, so a second run overwrites the earlier
    // files.
    if (!QDir().mkpath(outDir)) {
        throw std::runtime_error("cannot create folder " + outDir.toStdString());
    }
    const QDir dir(outDir);
    for (const NamedPicture& picture : skin.pictures) {
        savePng(picture.image, dir.filePath(picture.file));
    }
    QByteArray pack =
        "# Image pack of the launcher: ID=FILE, one picture a line (build it with pngpack).\n"
        "# -1 is the window picture; 50-57 and 150-157 the button pictures of the English and\n"
        "# the Spanish interface.\n";
    for (const PackEntry& entry : skin.pack) {
        // Gives lines such as `50=cancel_en.png`, in the order in which the skin was built.
        pack += QByteArray::number(entry.id) + '=' + entry.file.toUtf8() + '\n';
    }
    saveText(pack, dir.filePath(QStringLiteral("pack.txt")));
    QByteArray layout = "# Pictures of the window layout: CONTROL.PROPERTY=FILE, one a line.\n";
    for (const LayoutEntry& entry : skin.layout) {
        // Gives lines such as `CloseBtn.OverPict=close_hover.png`.
        layout += entry.control.toUtf8() + '.' + entry.property.toUtf8() + '=' +
                  entry.file.toUtf8() + '\n';
    }
    saveText(layout, dir.filePath(QStringLiteral("layout.txt")));
    savePng(composePreview(skin), dir.filePath(QStringLiteral("preview.png")));
}

// buildSkin() draws text, so the application object and the font choice must be in place before
// this call.
void writeSkin(const QString& outDir) {
    writeSkin(buildSkin(), outDir);
}

}  // namespace quarnel::skin
