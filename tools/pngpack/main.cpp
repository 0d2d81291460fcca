// pngpack: builds, lists and extracts the launcher's image packs.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/CommandLine.h"
#include "resources/PngPackFormat.h"
#include "resources/PngStream.h"
#include "resources/ResourceBundle.h"

using namespace quarnel;

namespace {

const char* const kUsage =
    "Usage:\n"
    "  pngpack build OUT ID=FILE.png... [@LIST]...\n"
    "  pngpack list PACK\n"
    "  pngpack extract PACK ID OUT.png\n"
    "\n"
    "build writes an image pack of the given PNG files under their numeric ids (negative ids\n"
    "allowed; the launcher's background is -1). A LIST file holds one ID=FILE.png a line, files\n"
    "relative to the list's folder; empty lines and lines starting with # are skipped. list "
    "prints\n"
    "every picture of a pack in stored order; extract writes the picture the launcher shows for "
    "ID.\n"
    "PACK may also be a launcher: its image pack (resource 1) is read.\n";

// Raises a failure that main prints on stderr with exit code 1. Mistakes in the arguments throw
// UsageError instead, which main hands to program.refuse. Because this never returns, extract may
// end on it without a return value.
[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

// QSaveFile writes to a temporary file and puts it in place only at commit, so a failed write
// leaves a file already at path as it was. The size comparison also catches a short write.
void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
}

// The whole trimmed text has to be a decimal number that fits 32 bits: " -1 " gives -1, while
// "12x", an empty text and 2147483648 leave ok false and end as a usage error.
std::int32_t parseId(const QString& text) {
    bool ok = false;
    const int id = text.trimmed().toInt(&ok, 10);
    if (!ok) {
        throw UsageError(QStringLiteral("\"%1\" is not a picture id (a 32-bit integer)")
                             .arg(text)
                             .toStdString());
    }
    return id;
}

// Adds one ID=FILE argument; `folder` is where a relative FILE lies.
void addPicture(const QString& pictureArg, const QString& folder,
                std::vector<PackPicture>& pictures, std::map<std::int32_t, QString>& seen) {
    // The split is at the first '=', so FILE may itself contain one. The test covers a missing
    // sign (-1), an empty ID (0) and an empty FILE: in "5=" the sign is at 1, which is size 2
    // minus 1.
    const qsizetype equals = pictureArg.indexOf(QLatin1Char('='));
    if (equals <= 0 || equals == pictureArg.size() - 1) {
        throw UsageError(QStringLiteral("\"%1\" is not ID=FILE.png").arg(pictureArg).toStdString());
    }
    const std::int32_t id = parseId(pictureArg.left(equals));
    const QString path = QDir(folder).filePath(pictureArg.mid(equals + 1).trimmed());
    // build passes the same map for direct arguments and list lines, so an id repeated between the
    // two is caught as well. The check comes before the file is read, and seen keeps the earlier
    // path for the message.
    if (const auto it = seen.find(id); it != seen.end()) {
        fail(QStringLiteral("Id %1 is given twice (%2 and %3)").arg(id).arg(it->second, path));
    }
    QByteArray png = readFile(path);
    const qsizetype length = pngStreamLength(png);
    if (length < 0) {
        fail(QStringLiteral("%1 is not a complete PNG file").arg(path));
    }
    // extract cuts a picture off where its PNG stream ends, so bytes behind that point would go
    // into the pack and not come out again.
    if (length != png.size()) {
        fail(QStringLiteral("%1 has %2 bytes after the end of its PNG stream")
                 .arg(path)
                 .arg(png.size() - length));
    }
    seen[id] = path;
    pictures.push_back({id, std::move(png)});
}

int build(const QStringList& arguments) {
    if (arguments.size() < 2) {
        throw UsageError("build needs OUT and at least one ID=FILE.png");
    }
    std::vector<PackPicture> pictures;
    std::map<std::int32_t, QString> seen;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QLatin1Char('@'))) {
            const QString listPath = argument.mid(1);
            const QString folder = QFileInfo(listPath).path();
            const QStringList lines =
                QString::fromUtf8(readFile(listPath)).split(QLatin1Char('\n'));
            for (const QString& raw : lines) {
                // Trimming also removes the carriage return that CRLF line ends leave after the
                // split at line feeds.
                const QString line = raw.trimmed();
                if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
                    addPicture(line, folder, pictures, seen);
                }
            }
        } else {
            addPicture(argument, QDir::currentPath(), pictures, seen);
        }
    }
    // Reached when the lists hold nothing but blank lines and comments; OUT is not touched, since
    // it is written only after every picture has passed its checks.
    if (pictures.empty()) {
        throw UsageError("build needs at least one picture");
    }
    writeFile(arguments[0], buildPngPack(pictures));
    return 0;
}

struct Unpacked {
    QByteArray payload;
    std::vector<TEntry> entries;  // reverse stored order, as the launcher reads them
};

// The pack file itself, or the image pack (resource 1) of a launcher's bundle.
QByteArray packBytes(const QString& path) {
    const ResourceBundle bundle = ResourceBundle::fromFile(path);
    if (bundle.state() == ResourceBundle::State::Absent) {
        return readFile(path);
    }
    if (bundle.state() == ResourceBundle::State::Damaged) {
        fail(QStringLiteral("%1 carries a damaged resource bundle").arg(path));
    }
    const std::optional<QByteArray> pack = bundle.loadId(1);
    if (!pack) {
        fail(QStringLiteral("The launcher %1 carries no readable image pack (resource 1)")
                 .arg(path));
    }
    return *pack;
}

Unpacked unpack(const QString& path) {
    Unpacked pack;
    if (!unpackPngPack(packBytes(path), pack.payload, pack.entries)) {
        fail(
            QStringLiteral("%1 is not a valid image pack (damaged, or its check fails)").arg(path));
    }
    return pack;
}

int list(const QStringList& arguments) {
    if (arguments.size() != 1) {
        throw UsageError("list needs PACK");
    }
    const Unpacked pack = unpack(arguments[0]);
    // emplace keeps the first index it gets for an id, and the entries run from last stored to
    // first, so the record stored last wins. For stored ids 5, 7, 5 the map holds 5 -> 0 and 7 ->
    // 1, and the loop below, counting down from 2, marks index 2, the 5 stored first, as hidden.
    std::map<std::int32_t, int> shown;  // id -> the stored index the launcher shows
    for (int i = 0; i < static_cast<int>(pack.entries.size()); ++i) {
        shown.emplace(pack.entries[i].id, i);
    }
    for (int i = static_cast<int>(pack.entries.size()) - 1; i >= 0; --i) {
        const TEntry& entry = pack.entries[i];
        const qsizetype length = pngStreamLength(pack.payload, entry.offset);
        QString line = QStringLiteral("%1 offset %2").arg(entry.id).arg(entry.offset);
        if (length < 0) {
            line += QStringLiteral(" not a PNG stream");
        } else {
            line += QStringLiteral(" %1 bytes").arg(length);
            const char* stream = pack.payload.constData() + entry.offset;
            // A PNG opens with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes together:
            // chunk length at 8, type at 12, big-endian width at 16 and height at 20. The length
            // test keeps these reads inside the stream.
            if (length >= 33 && std::memcmp(stream + 12, "IHDR", 4) == 0) {
                line += QStringLiteral(" %1x%2")
                            .arg(qFromBigEndian<quint32>(stream + 16))
                            .arg(qFromBigEndian<quint32>(stream + 20));
            }
        }
        if (shown[entry.id] != i) {
            line += QStringLiteral(" (hidden by a later record of the same id)");
        }
        std::printf("%s\n", line.toUtf8().constData());
    }
    return 0;
}

int extract(const QStringList& arguments) {
    if (arguments.size() != 3) {
        throw UsageError("extract needs PACK, ID and OUT.png");
    }
    const std::int32_t id = parseId(arguments[1]);
    const Unpacked pack = unpack(arguments[0]);
    // The entries run from last stored to first, so the first match is the record that list leaves
    // unmarked.
    for (const TEntry& entry : pack.entries) {
        if (entry.id == id) {
            const qsizetype length = pngStreamLength(pack.payload, entry.offset);
            if (length < 0) {
                fail(QStringLiteral("Picture %1 of %2 is not a complete PNG stream")
                         .arg(id)
                         .arg(arguments[0]));
            }
            writeFile(arguments[2], pack.payload.mid(entry.offset, length));
            return 0;
        }
    }
    fail(QStringLiteral("%1 has no picture %2").arg(arguments[0]).arg(id));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const ProgramUsage program("pngpack", kUsage, ProgramUsage::OnError::PointToHelp);
    std::string command;
    QStringList arguments;  // the command's own
    // The callback only collects the command and its arguments; a value returned by read ends the
    // program with that exit code before any command runs. As an unknown command is refused here,
    // the dispatch below can take what is neither build nor list for extract.
    if (const std::optional<int> exitCode = program.read(argc, argv, [&](CommandLine& line) {
            if (!line.next()) {
                throw UsageError("name a command: build, list or extract");
            }
            command = line.positional();
            if (command != "build" && command != "list" && command != "extract") {
                throw UsageError("Unknown command " + command);
            }
            for (const std::string& argument : line.rest()) {
                arguments.push_back(QString::fromLocal8Bit(argument));
            }
        })) {
        return *exitCode;
    }
    try {
        if (command == "build") {
            return build(arguments);
        }
        if (command == "list") {
            return list(arguments);
        }
        return extract(arguments);
    } catch (const UsageError& error) {
        return program.refuse(error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pngpack: %s\n", error.what());
        return 1;
    }
}
