/*
 * Writes a skin into a folder: its pictures in two passes, then the four text lists and last a
 * composed preview. The first pass encodes the pictures without a `scaledFrom` and keeps their PNG
 * bytes by file name; the second looks those bytes up and stores their SHA-256 digest inside each
 * picture scaled from them. All output goes through one save helper. A failure to create the
 * folder, encode or write throws std::runtime_error, and files saved before it stay in the folder.
 */
#include "skingen/SkinWriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "resources/ScaledPictures.h"

#include "skingen/Preview.h"

namespace quarnel::skin {

namespace {

// The PNG bytes of `image`, with the text chunks of `texts` (key, value).
QByteArray encodePng(const QImage& image, const QString& path,
                     const std::vector<std::pair<QString, QString>>& texts = {}) {
    // The PNG is built in memory so that the caller can hash the very bytes it saves; `path`
    // serves the error message alone.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Quality 0 asks for the strongest deflate; the writer's "compression" setting would
    // store the picture uncompressed instead.
    writer.setQuality(0);
    // The texts have to be set before write(), which puts them out together with the pixels.
    for (const auto& [key, value] : texts) {
        writer.setText(key, value);
    }
    if (!writer.write(image)) {
        throw std::runtime_error("cannot encode " + path.toStdString() + ": " +
                                 writer.errorString().toStdString());
    }
    return bytes;
}

// Takes PNG bytes as well as lists. The file is opened without QIODevice::Text, so no line end is
// converted and the bytes on disk are those that were hashed.
void saveText(const QByteArray& text, const QString& path) {
    QFile file(path);
    // write() returns -1 on an error and otherwise the count it took, so a short write counts as a
    // failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
}

void savePng(const QImage& image, const QString& path) {
    saveText(encodePng(image, path), path);
}

// A list of layout pictures: CONTROL.PROPERTY=FILE lines.
QByteArray layoutList(const char* heading, const std::vector<LayoutEntry>& entries) {
    // Nothing is put between heading and entries, so `heading` must end with its own newline.
    QByteArray list = heading;
    for (const LayoutEntry& entry : entries) {
        list += entry.control.toUtf8() + '.' + entry.property.toUtf8() + '=' + entry.file.toUtf8() +
                '\n';
    }
    return list;
}

}  // namespace

void writeSkin(const Skin& skin, const QString& outDir) {
    // mkpath also succeeds when the folder already exists, so a second run overwrites the files of
    // the first.
    if (!QDir().mkpath(outDir)) {
        throw std::runtime_error("cannot create folder " + outDir.toStdString());
    }
    const QDir dir(outDir);
    // The 1x pictures first: a 2x picture carries the digest of its 1x file's bytes.
    std::map<QString, QByteArray> written;
    for (const NamedPicture& picture : skin.pictures) {
        if (picture.scaledFrom.isEmpty()) {
            const QString path = dir.filePath(picture.file);
            written[picture.file] = encodePng(picture.image, path);
            saveText(written[picture.file], path);
        }
    }
    for (const NamedPicture& picture : skin.pictures) {
        if (!picture.scaledFrom.isEmpty()) {
            const auto source = written.find(picture.scaledFrom);
            // The map holds 1x pictures alone, so a `scaledFrom` that names another 2x picture
            // fails here just like an unknown name.
            if (source == written.end()) {
                throw std::runtime_error("no 1x picture " + picture.scaledFrom.toStdString() +
                                         " for " + picture.file.toStdString());
            }
            // The digest covers the encoded file, not the pixels: the same picture encoded with
            // other settings would no longer match. Its 32 bytes become 64 hex digits.
            const QString digest = QString::fromLatin1(
                QCryptographicHash::hash(source->second, QCryptographicHash::Sha256).toHex());
            const QString path = dir.filePath(picture.file);
            saveText(encodePng(picture.image, path,
                               {{QString::fromLatin1(scaled::kScaledFromKey), digest}}),
                     path);
        }
    }
    QByteArray pack =
        "# Image pack of the launcher: ID=FILE, one picture a line (build it with pngpack).\n"
        "# -1 is the window picture; 50-57 and 150-157 the button pictures of the English and\n"
        "# the Spanish interface.\n";
    for (const PackEntry& entry : skin.pack) {
        pack += QByteArray::number(entry.id) + '=' + entry.file.toUtf8() + '\n';
    }
    saveText(pack, dir.filePath(QStringLiteral("pack.txt")));
    QByteArray pack2x =
        "# The image pack's pictures drawn at 2x, for screens that scale by 2: ID=FILE, the ids\n"
        "# of pack.txt (build it with pngpack; the launcher's bundle carries it as resource 2).\n";
    for (const PackEntry& entry : skin.pack2x) {
        pack2x += QByteArray::number(entry.id) + '=' + entry.file.toUtf8() + '\n';
    }
    saveText(pack2x, dir.filePath(QStringLiteral("pack@2x.txt")));
    saveText(layoutList("# Pictures of the window layout: CONTROL.PROPERTY=FILE, one a line.\n",
                        skin.layout),
             dir.filePath(QStringLiteral("layout.txt")));
    saveText(layoutList("# The same pictures drawn at 2x, for screens that scale by 2: "
                        "CONTROL.PROPERTY=FILE.\n",
                        skin.layout2x),
             dir.filePath(QStringLiteral("layout@2x.txt")));
    savePng(composePreview(skin), dir.filePath(QStringLiteral("preview.png")));
}

void writeSkin(const QString& outDir) {
    // buildSkin() needs the application object and the chosen font, so both must exist before this
    // overload is called.
    writeSkin(buildSkin(), outDir);
}

}  // namespace quarnel::skin
