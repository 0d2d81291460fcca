/*
 * Keeps a game's update channel in a small text file: the one chosen, if any, and the one applied.
 * An empty name stands for the main list and is spelled "-" in the file. Reading takes the whole
 * file or nothing, and writing leaves no file when there is nothing to keep.
 */
#include "engine/record/ChannelChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

#include "common/ChannelName.h"
#include "common/DurableFile.h"
#include "common/StoredStamp.h"

namespace quarnel {

namespace {

constexpr char kHead[] = "quarnel-channel 1\n";

// "-" for the main list, else a channel's name; nothing for anything else.
std::optional<QString> nameOf(std::string_view text) {
    if (text == "-") {
        // An empty name is a valid result here; nullopt is what makes read give up.
        return QString();
    }
    if (!isChannelName(text)) {
        return std::nullopt;
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string spelled(const QString& name) {
    return name.isEmpty() ? std::string("-") : name.toStdString();
}

}  // namespace

QString ChannelChoice::pathFor(const QString& gameFolder, const QString& gameExe) {
    return QFileInfo(storedStampPath(gameFolder, gameExe))
        .dir()
        .filePath(QStringLiteral("quarnel-channel"));
}

ChannelChoice ChannelChoice::read(const QString& file) {
    std::string bytes;
    ChannelChoice choice;
    if (readSmallFile(QFile::encodeName(file).toStdString(), bytes, 256) != 1 ||
        !bytes.starts_with(kHead)) {
        return choice;
    }
    // Filled apart from `choice`, which stays at its defaults, so a bad line further down never
    // returns half a file.
    ChannelChoice read;
    // Less one for the literal's terminating zero: reading starts right after the header's line
    // feed.
    for (std::size_t at = sizeof kHead - 1; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        // A last line without its line feed counts as cut short and rejects the file.
        if (end == std::string::npos) {
            return choice;
        }
        const std::string_view line = std::string_view(bytes).substr(at, end - at);
        at = end + 1;
        const std::size_t space = line.find(' ');
        const std::optional<QString> name =
            space == std::string_view::npos ? std::nullopt : nameOf(line.substr(space + 1));
        if (!name) {
            return choice;
        }
        if (line.substr(0, space) == "chosen") {
            read.chosen = *name;
        } else if (line.substr(0, space) == "applied") {
            read.applied = *name;
        } else {
            return choice;
        }
    }
    return read;
}

bool ChannelChoice::write(const QString& file) const {
    const std::string path = QFile::encodeName(file).toStdString();
    // No file reads back as the defaults, so this state is stored by removing it; a file already
    // absent is a success.
    if (!chosen && applied.isEmpty()) {
        return !QFile::exists(file) || QFile::remove(file);
    }
    std::string text = kHead;
    // "chosen -" records that the main list was picked, while no such line means no choice was
    // made.
    if (chosen) {
        text += "chosen " + spelled(*chosen) + "\n";
    }
    text += "applied " + spelled(applied) + "\n";
    std::string old;
    // An unchanged text is not written again.
    if (readSmallFile(path, old, 256) == 1 && old == text) {
        return true;
    }
    return replaceFileDurably(path, text);
}

QString channelAddress(const QString& address, const QString& channel) {
    // The address must already end in a slash: channel "beta" appends "channels/beta/".
    return channel.isEmpty() ? address : address + QStringLiteral("channels/") + channel + '/';
}

}  // namespace quarnel
