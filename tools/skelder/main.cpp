// skelder: writes the settings record and other embedded resources of a Quarnel launcher.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "common/CommandLine.h"
#include "resources/Branding.h"
#include "resources/BundleWriter.h"
#include "resources/LauncherMark.h"
#include "resources/ResourceBundle.h"
#include "resources/SettingsRecord.h"
#include "resources/StringTable.h"
#include "resources/UpdateChannelResource.h"
#include "resources/UpdateKeyResource.h"
#include "signing/UpdateKey.h"
#include "skelder/ExtractResource.h"
#include "skelder/SkelderOptions.h"

using namespace quarnel;
using namespace quarnel::skelder;

namespace {

// Control characters would garble the one-line-per-field output.
QString printable(const QString& text) {
    QString out;
    for (QChar c : text) {
        // A line break gets its familiar short form. Other control characters become two hex
        // digits, padded with a zero: a tab (9) prints as \x09 and DEL as \x7f.
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

void print(const QString& line) {
    // The text is passed as an argument and not as the format, so a percent sign in a stored
    // resource prints as itself. The output is UTF-8 whatever the locale.
    std::printf("%s\n", line.toUtf8().constData());
}

// Hands the code back so that a caller can report and leave in one statement, as in "return
// fail(..., 1)".
int fail(const QString& message, int code) {
    std::fprintf(stderr, "skelder: %s\n", message.toUtf8().constData());
    return code;
}

// Throws for a missing file and for a damaged bundle, and main turns either into a message and
// exit code 1. A file without any bundle is let through with state Absent, so callers must handle
// that case themselves.
ResourceBundle readLauncher(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        throw std::runtime_error(
            QStringLiteral("%1 is not a readable file").arg(path).toStdString());
    }
    ResourceBundle bundle = ResourceBundle::fromFile(path);
    if (bundle.state() == ResourceBundle::State::Damaged) {
        throw std::runtime_error(
            QStringLiteral("%1 carries a damaged resource bundle").arg(path).toStdString());
    }
    return bundle;
}

// The public key line of --show; 1 when the launcher carries a key it cannot use.
int showPublicKey(const ResourceBundle& bundle) {
    const std::optional<QByteArray> text = loadUpdateKeyText(bundle);
    if (!text) {
        print(QStringLiteral("publicKey: none (update lists are not checked for a signature)"));
        return 0;
    }
    // Text that is present but does not parse is kept apart from no text at all: a launcher
    // without a key is a valid setup and gives 0, a key that cannot be read gives 1. The key
    // printed below is the parsed one, not the stored bytes.
    const std::optional<UpdateKey> key = UpdateKey::fromText(text->toStdString());
    if (!key) {
        print(
            QStringLiteral("publicKey: damaged (the launcher refuses every update list; write "
                           "it again with --public-key)"));
        return 1;
    }
    print(QStringLiteral("publicKey: ") + QString::fromStdString(key->text()));
    return 0;
}

// The channel line of --show.
void showChannel(const ResourceBundle& bundle) {
    const QString channel = loadUpdateChannel(bundle);
    print(QStringLiteral("channel: ") +
          (channel.isEmpty() ? QStringLiteral("(the main list)") : channel));
}

int show(const QString& path) {
    const ResourceBundle bundle = readLauncher(path);
    const ResourceEntry* entry = bundle.find(kSettingsResourceId);
    if (!entry) {
        return fail(QStringLiteral("%1 has no settings record").arg(path), 1);
    }
    const std::optional<QByteArray> stored = bundle.load(*entry);
    // Bytes that cannot be loaded and bytes that do not parse as a record both leave fields empty
    // and share one message. Nothing has been printed to stdout by then, so a failure here leaves
    // no partial listing.
    const std::optional<SettingsFields> fields =
        stored ? readSettingsRecord(*stored) : std::nullopt;
    if (!fields) {
        return fail(QStringLiteral("The settings record of %1 is damaged").arg(path), 1);
    }
    print(QStringLiteral("reservedText: ") + printable(fields->reservedText));
    print(QStringLiteral("serverAddress: ") + printable(fields->serverAddress));
    print(QStringLiteral("shortcutName: ") + printable(fields->shortcutName));
    // Shows the stored text beside the meaning settingsFlag gives it, so an unusual value can be
    // seen together with how it is read. Both go into one arg call, which replaces in a single
    // pass: a stored "%2" is not taken for a placeholder.
    print(QStringLiteral("skipShortcut: %1 (%2)")
              .arg(printable(fields->skipShortcut), settingsFlag(fields->skipShortcut)
                                                        ? QStringLiteral("no desktop shortcut")
                                                        : QStringLiteral("desktop shortcut")));
    print(QStringLiteral("reservedFlag: ") + printable(fields->reservedFlag));
    print(QStringLiteral("gameExecutable: ") + printable(fields->gameExecutable));
    // The result is held until the end: a damaged key does not keep the channel and branding lines
    // from being printed, but the exit code still tells of it.
    const int keyResult = showPublicKey(bundle);
    showChannel(bundle);
    for (const BrandingField& field : brandingFields()) {
        // No value means the launcher carries no text of its own for this field. A stored empty
        // text is a value and prints as an empty one.
        const std::optional<QString> text = brandingText(bundle, field);
        print(QLatin1String(field.label) + QStringLiteral(": ") +
              (text ? printable(*text) : QStringLiteral("(the launcher's built-in default)")));
    }
    return keyResult;
}

int list(const QString& path) {
    const ResourceBundle bundle = readLauncher(path);
    // A file without a bundle is a valid answer for a listing, not an error, so the exit code is
    // 0.
    if (bundle.state() == ResourceBundle::State::Absent) {
        print(QStringLiteral("no resources"));
        return 0;
    }
    for (const ResourceEntry& entry : bundle.entries()) {
        const QString size = QStringLiteral("%1 bytes").arg(entry.size);
        switch (entry.kind) {
            case ResourceKind::Id:
                print(QStringLiteral("id %1: %2").arg(entry.id).arg(size));
                break;
            case ResourceKind::Name:
                print(QStringLiteral("name %1: %2").arg(printable(entry.name), size));
                break;
            // The number of strings is known only from the content, so this kind is loaded and
            // parsed, while the others need just the entry. A table that fails either step is
            // listed as damaged, the listing goes on and the exit code stays 0.
            case ResourceKind::StringTable: {
                const std::optional<QByteArray> bytes = bundle.load(entry);
                const std::optional<StringTable> table =
                    bytes ? StringTable::fromResource(*bytes) : std::nullopt;
                print(QStringLiteral("string table: %1, %2")
                          .arg(size, table ? QStringLiteral("%1 strings").arg(table->texts.size())
                                           : QStringLiteral("damaged")));
                break;
            }
        }
    }
    return 0;
}

// A launcher is a file with a bundle, or with the mark every launcher build carries (one whose
// bundle was stripped). Anything else (a text file, another program) is refused: skelder would
// append a bundle to it and report success.
bool isLauncher(const QString& path) {
    const ResourceBundle bundle = ResourceBundle::fromFile(path);
    // A readable bundle settles the question without reading the whole file for the mark. A
    // damaged one is not enough by itself: such a file passes only if it also carries the mark. A
    // file that cannot be opened is no launcher.
    if (bundle.state() == ResourceBundle::State::Present) {
        return true;
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && carriesLauncherMark(file.readAll());
}

// The role opens the message and tells the user which of the two paths was refused: "The file ..."
// or "The output ...".
void requireLauncher(const QString& path, const char* role) {
    if (!isLauncher(path)) {
        throw std::runtime_error(
            QStringLiteral("%1 %2 is not a Quarnel launcher (it carries neither a resource bundle "
                           "nor the launcher's mark); skelder writes only into a launcher")
                .arg(QLatin1String(role), path)
                .toStdString());
    }
}

int extract(const SkelderOptions& options) {
    const ResourceBundle bundle = readLauncher(options.launcher);
    // Compares the files and not the spelling, so "./launcher.exe" and "launcher.exe" count as the
    // same. Without this check the extracted bytes would replace the launcher.
    if (QFileInfo(options.output) == QFileInfo(options.launcher)) {
        return fail(QStringLiteral("-o must name another file than the launcher"), 1);
    }
    // Done before the output is opened, so an exception from here leaves an existing output file
    // as it was.
    const QByteArray bytes = extractResource(bundle, options.extractKey);
    QSaveFile file(options.output);
    // QSaveFile writes to a temporary file, and commit puts it in place of the output. A short
    // write counts as a failure and skips the commit, so the old file survives and no half-written
    // one appears.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return fail(QStringLiteral("Cannot write %1: %2").arg(options.output, file.errorString()),
                    1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const ProgramUsage program("skelder", kSkelderUsage, ProgramUsage::OnError::PointToHelp);
    SkelderOptions options;
    if (const std::optional<int> exitCode = program.read(
            argc, argv, [&](CommandLine& line) { options = parseSkelderOptions(line); })) {
        return *exitCode;
    }

    try {
        switch (options.mode) {
            case SkelderOptions::Mode::Show:
                return show(options.launcher);
            case SkelderOptions::Mode::List:
                return list(options.launcher);
            case SkelderOptions::Mode::Extract:
                return extract(options);
            // The only mode that leaves the switch; the writing itself follows below.
            case SkelderOptions::Mode::Write:
                break;
        }
        // Called for its checks only, and the result is dropped. A missing file or a damaged
        // bundle is thus reported as such, before requireLauncher could describe it less exactly
        // or writeBundle is reached.
        readLauncher(options.launcher);
        requireLauncher(options.launcher, "The file");
        const QString output = options.output.isEmpty() ? options.launcher : options.output;
        // Without -o the launcher is rewritten in place and has been checked already. A new output
        // name needs no check, but an existing file must itself be a launcher, or a mistyped -o
        // would overwrite some unrelated file.
        if (output != options.launcher && QFileInfo::exists(output)) {
            requireLauncher(output, "The output");
        }
        std::vector<BundleResource> changes = options.resources;
        // The settings record joins the other resources so that a single writeBundle call covers
        // all changes. When no settings were given, no record is among them.
        if (options.settings) {
            changes.push_back(BundleResource::withId(kSettingsResourceId,
                                                     buildSettingsRecord(*options.settings)));
        }
        writeBundle(options.launcher, output, changes);
        return 0;
    } catch (const std::exception& error) {
        return fail(QString::fromStdString(error.what()), 1);
    }
}
