#include "skelder/SkelderOptions.h"

#include <QFile>
#include <QUrl>

#include "resources/Branding.h"
#include "resources/PngPackFormat.h"
#include "resources/RequiredResources.h"
#include "resources/ResourceError.h"
#include "resources/StringTable.h"
#include "resources/UpdateChannelResource.h"
#include "resources/UpdateKeyResource.h"
#include "signing/SigningError.h"
#include "signing/UpdateKeyFile.h"

namespace quarnel::skelder {

const char* const kSkelderUsage =
    "Usage:\n"
    "  skelder LAUNCHER --server URL --game-exe PATH [--shortcut NAME | --no-shortcut]\n"
    "          [--add FILE (--id N | --name NAME)]... [--strings TABLE.json]\n"
    "          [--public-key FILE] [-o OUTPUT]\n"
    "  skelder LAUNCHER --add FILE (--id N | --name NAME)... [--strings TABLE.json]\n"
    "          [--public-key FILE] [-o OUTPUT]\n"
    "  skelder LAUNCHER --public-key FILE [-o OUTPUT]\n"
    "  skelder LAUNCHER --channel NAME [-o OUTPUT]\n"
    "  skelder LAUNCHER [--title TEXT] [--shortcut-comment TEXT] [--website URL]\n"
    "          [--account URL] [--community URL] [-o OUTPUT]\n"
    "  skelder --show LAUNCHER\n"
    "  skelder --list LAUNCHER\n"
    "  skelder LAUNCHER --extract ID|NAME|string-table -o FILE\n"
    "\n"
    "Writes the settings record of a Quarnel launcher (resource 64832): the update server's\n"
    "address (ending with \"/\"), the game executable relative to the launcher's folder, and the\n"
    "desktop shortcut's name (--shortcut) or none (--no-shortcut). --add adds or replaces any "
    "other\n"
    "resource: the image pack is id 1, the font is named TrajanPro. --strings replaces the string\n"
    "table. The launcher is changed in place unless -o names another file; either way the result\n"
    "keeps the launcher's permissions. --show prints the settings record and the public key,\n"
    "--list the resources. --extract writes one resource to FILE as stored (an id, a name, or\n"
    "string-table for the texts as JSON that --strings takes back). skelder writes only into a "
    "launcher (a file that carries a resource\n"
    "bundle or the launcher's mark); an image pack must hold every picture the window needs and\n"
    "a string table every text.\n"
    "Branding: --title sets the window's title, --shortcut-comment the desktop shortcut's\n"
    "comment, --website, --account and --community the addresses the link buttons open; each is a\n"
    "resource of its own, and a launcher without it keeps its built-in default.\n"
    "--public-key embeds the public key that quarnel-publish --keygen printed (or a PEM Ed25519\n"
    "public key): the launcher then accepts only update lists signed with that key's private\n"
    "key (quarnel-publish --sign).\n";

namespace {

// Being noreturn, it lets the callers go on after a failed check without a return of their own.
[[noreturn]] void refuse(const QString& message) {
    throw UsageError(message.toStdString());
}

// The branding field whose option is the current argument, or null.
const BrandingField* brandingOption(const CommandLine& line) {
    for (const BrandingField& field : brandingFields()) {
        if (line.flag(field.option)) {
            return &field;
        }
    }
    return nullptr;
}

// Tab and line breaks count as control characters, being below 0x20; a space (0x20) passes, so
// callers that mind spaces test for them.
bool hasControlCharacters(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

// The result holds at least one byte, because an empty file is refused like an unreadable one.
// `what` only words the message.
QByteArray readFile(const QString& path, const char* what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(QStringLiteral("Cannot read %1 %2: %3").arg(what, path, file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        refuse(QStringLiteral("The %1 %2 is empty").arg(what, path));
    }
    return bytes;
}

// Returns an error text, empty when the field passes. The length is counted in UTF-16 units, so a
// character outside the basic plane counts twice. An empty field passes too; whoever needs a value
// must test for that.
QString checkField(const QString& text, const char* option) {
    if (text.size() > 0xFFFF) {
        return QStringLiteral("%1 is longer than 65535 characters").arg(option);
    }
    if (hasControlCharacters(text)) {
        return QStringLiteral("%1 contains control characters").arg(option);
    }
    return {};
}

// The resource of `--add FILE`, named by the `--id N` or `--name NAME` that must follow.
void addResource(CommandLine& line, const QString& file, std::vector<BundleResource>& resources) {
    // Moves on to the argument right after FILE, so the two options must be neighbours: in "--add
    // a.bin -o out --id 5" the -o is refused, although an --id comes later.
    if (!line.next()) {
        refuse(QStringLiteral("--add %1 must be followed by --id N or --name NAME").arg(file));
    }
    if (const std::optional<std::string> idText = line.value("--id")) {
        const QString key = QString::fromLocal8Bit(*idText);
        bool ok = false;
        const uint id = key.toUInt(&ok, 10);
        // 65535 is accepted and 65536 refused, which keeps the cast to 16 bits below lossless.
        // Text such as "abc" or "-1" fails the conversion itself.
        if (!ok || id > 0xFFFF) {
            refuse(QStringLiteral("--id needs a number from 0 to 65535, not \"%1\"").arg(key));
        }
        // The settings record can therefore enter only through options.settings, whose fields have
        // passed the checks in parseSkelderOptions.
        if (id == kSettingsResourceId) {
            refuse(QStringLiteral("Resource %1 is the settings record: write it with --server "
                                  "and --game-exe")
                       .arg(id));
        }
        QByteArray data = readFile(file, "resource file");
        // Unpacking serves only as a test: payload and entries are dropped, and the bytes of the
        // file go into the resource unchanged. TPngPack ends the launcher without a message when
        // the same unpacking fails, so a bad pack has to be reported here.
        if (id == 1) {
            QByteArray payload;
            std::vector<TEntry> entries;
            if (!unpackPngPack(data, payload, entries)) {
                refuse(QStringLiteral("%1 is not a valid image pack (resource 1 must be one; "
                                      "build it with pngpack)")
                           .arg(file));
            }
            // A pack can unpack correctly and still lack a picture, which the launcher would
            // notice only when GetImage is called for it.
            if (const auto missing = missingPictures(entries); !missing.empty()) {
                refuse(
                    QStringLiteral("The image pack %1 lacks pictures the window needs: %2 (-1 is "
                                   "the background, 50-57 and 150-157 the buttons of the two "
                                   "languages)")
                        .arg(file, listOfIds(missing)));
            }
        }
        resources.push_back(
            BundleResource::withId(static_cast<std::uint16_t>(id), std::move(data)));
    } else if (const std::optional<std::string> nameText = line.value("--name")) {
        const QString key = QString::fromLocal8Bit(*nameText);
        // The limit is on UTF-8 bytes, not characters: a name of 40000 letters "é" takes 80000
        // bytes and is refused.
        if (key.isEmpty() || key.toUtf8().size() > 0xFFFF || hasControlCharacters(key)) {
            refuse(
                QStringLiteral("--name needs a resource name of 1 to 65535 bytes without "
                               "control characters"));
        }
        // Ignoring case means "updatekey" is refused as well. The key thus has to pass through
        // readUpdateKeyFile instead of being copied in from an arbitrary file.
        if (key.compare(kUpdateKeyResourceName, Qt::CaseInsensitive) == 0) {
            refuse(QStringLiteral("Resource %1 is the public key: write it with --public-key")
                       .arg(kUpdateKeyResourceName));
        }
        resources.push_back(BundleResource::withName(key, readFile(file, "resource file")));
    } else {
        refuse(QStringLiteral("--add %1 must be followed by --id N or --name NAME, not %2")
                   .arg(file, QString::fromLocal8Bit(line.current())));
    }
}

}  // namespace

namespace {

// The resource of one branding option, checked.
BundleResource brandingResource(const BrandingField& field, const QString& value) {
    if (QString error = checkField(value, field.option); !error.isEmpty()) {
        refuse(error);
    }
    // Trimming is only for the test, so a value of spaces alone is refused but "  Quarnel " is
    // stored with its spaces. Exactly kBrandingMaxLength UTF-16 units are still accepted.
    if (value.trimmed().isEmpty() || value.size() > kBrandingMaxLength) {
        refuse(QStringLiteral("%1 needs 1 to %2 characters")
                   .arg(QLatin1String(field.option))
                   .arg(kBrandingMaxLength));
    }
    if (field.isAddress) {
        // Strict mode keeps QUrl from repairing a malformed address, so the operator hears of it.
        // The raw text is searched for spaces as well, since it is the raw text that gets stored,
        // not the parsed URL.
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            url.host().isEmpty() || value.contains(QLatin1Char(' '))) {
            refuse(QStringLiteral("%1 must be an http:// or https:// address: %2")
                       .arg(QLatin1String(field.option), value));
        }
    }
    return BundleResource::withName(QString::fromLatin1(field.resourceName), value.toUtf8());
}

}  // namespace

// The first failing test decides the message: length and control characters, then the final slash,
// then the form of the URL. An ftp address without a final slash is therefore reported for the
// slash first.
QString checkServerAddress(const QString& address) {
    if (QString error = checkField(address, "--server"); !error.isEmpty()) {
        return error;
    }
    if (!address.endsWith(QLatin1Char('/'))) {
        return QStringLiteral("The server address must end with \"/\": %1").arg(address);
    }
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || address.contains(QLatin1Char(' '))) {
        return QStringLiteral("The server address must be an http:// or https:// address: %1")
            .arg(address);
    }
    return {};
}

SkelderOptions parseSkelderOptions(CommandLine& line) {
    SkelderOptions options;
    std::optional<QString> server;
    std::optional<QString> gameExe;
    std::optional<QString> shortcut;
    bool noShortcut = false;
    bool publicKeyGiven = false;
    std::vector<QString> positional;

    auto once = [](std::optional<QString>& slot, const char* option, const std::string& text) {
        if (slot) {
            refuse(QStringLiteral("%1 is given twice").arg(QLatin1String(option)));
        }
        slot = QString::fromLocal8Bit(text);
    };

    while (line.next()) {
        if (line.flag("--show") || line.flag("--list")) {
            const std::string option = line.current();
            if (line.size() != 2) {
                refuse(QStringLiteral("%1 takes only the launcher's path")
                           .arg(QString::fromStdString(option)));
            }
            options.mode =
                option == "--show" ? SkelderOptions::Mode::Show : SkelderOptions::Mode::List;
            options.launcher = QString::fromLocal8Bit(*line.value(option));
            return options;
        } else if (auto address = line.value("--server")) {
            once(server, "--server", *address);
        } else if (auto path = line.value("--game-exe")) {
            once(gameExe, "--game-exe", *path);
        } else if (auto name = line.value("--shortcut")) {
            once(shortcut, "--shortcut", *name);
        } else if (line.flag("--no-shortcut")) {
            noShortcut = true;
        } else if (line.flag("-o") || line.flag("--output")) {
            const std::string option = line.current();
            if (!options.output.isEmpty()) {
                refuse(QStringLiteral("-o is given twice"));
            }
            options.output = QString::fromLocal8Bit(*line.value(option));
            if (options.output.isEmpty()) {
                refuse(QStringLiteral("-o needs a file name"));
            }
        } else if (const BrandingField* field = brandingOption(line)) {
            const QString value = QString::fromLocal8Bit(*line.value(field->option));
            for (const BundleResource& r : options.resources) {
                if (r.name == QLatin1String(field->resourceName)) {
                    refuse(QStringLiteral("%1 is given twice").arg(QLatin1String(field->option)));
                }
            }
            options.resources.push_back(brandingResource(*field, value));
        } else if (auto key = line.value("--extract")) {
            if (options.mode == SkelderOptions::Mode::Extract) {
                refuse(QStringLiteral("--extract is given twice"));
            }
            options.mode = SkelderOptions::Mode::Extract;
            options.extractKey = QString::fromLocal8Bit(*key);
            if (options.extractKey.isEmpty()) {
                refuse(QStringLiteral("--extract needs a resource id or name"));
            }
        } else if (auto file = line.value("--add")) {
            addResource(line, QString::fromLocal8Bit(*file), options.resources);
        } else if (auto file = line.value("--public-key")) {
            if (publicKeyGiven) {
                refuse(QStringLiteral("--public-key is given twice"));
            }
            publicKeyGiven = true;
            try {
                const UpdateKey key = readUpdateKeyFile(*file);
                options.resources.push_back(BundleResource::withName(
                    kUpdateKeyResourceName, QByteArray::fromStdString(key.text())));
            } catch (const SigningError& error) {
                refuse(QString::fromStdString(error.what()));
            }
        } else if (auto name = line.value("--channel")) {
            for (const BundleResource& r : options.resources) {
                if (r.name == kUpdateChannelResourceName) {
                    refuse(QStringLiteral("--channel is given twice"));
                }
            }
            if (!isChannelName(*name)) {
                refuse(QStringLiteral("--channel needs a channel's name as quarnel-publish "
                                      "--channel published it (small letters, digits, '-', '_' "
                                      "and '.'), not \"%1\"")
                           .arg(QString::fromLocal8Bit(*name)));
            }
            options.resources.push_back(BundleResource::withName(kUpdateChannelResourceName,
                                                                 QByteArray::fromStdString(*name)));
        } else if (auto file = line.value("--strings")) {
            const QString path = QString::fromLocal8Bit(*file);
            try {
                const StringTable table = StringTable::fromJson(readFile(path, "string table"));
                if (const auto missing = missingTexts(table); !missing.empty()) {
                    refuse(QStringLiteral("The string table %1 lacks texts the window needs: %2 "
                                          "(ids 0-14 and 100-114)")
                               .arg(path, listOfIds(std::vector<std::int32_t>(missing.begin(),
                                                                              missing.end()))));
                }
                options.resources.push_back(BundleResource::stringTable(table.toResource()));
            } catch (const ResourceError& error) {
                refuse(QStringLiteral("%1: %2").arg(path, QString::fromStdString(error.what())));
            }
        } else if (line.isOption()) {
            // skelder's messages are sentences; the option is named as everywhere else.
            refuse(
                QStringLiteral("Unknown option '%1'").arg(QString::fromLocal8Bit(line.current())));
        } else {
            positional.push_back(QString::fromLocal8Bit(line.current()));
        }
    }

    if (positional.size() != 1) {
        refuse(
            positional.empty()
                ? QStringLiteral("Name the launcher to write")
                : QStringLiteral("Name exactly one launcher, not %1 files").arg(positional.size()));
    }
    options.launcher = positional.front();

    if (options.mode == SkelderOptions::Mode::Extract) {
        if (options.output.isEmpty()) {
            refuse(QStringLiteral("--extract needs -o FILE"));
        }
        if (server || gameExe || shortcut || noShortcut || !options.resources.empty()) {
            refuse(QStringLiteral("--extract only reads; it takes no resources to write"));
        }
        return options;
    }

    const bool settingsAsked = server || gameExe || shortcut || noShortcut;
    if (settingsAsked) {
        if (!server || !gameExe) {
            refuse(QStringLiteral("The settings record needs both --server and --game-exe"));
        }
        if (shortcut && noShortcut) {
            refuse(QStringLiteral("Give either --shortcut NAME or --no-shortcut, not both"));
        }
        if (QString error = checkServerAddress(*server); !error.isEmpty()) {
            refuse(error);
        }
        if (QString error = checkField(*gameExe, "--game-exe"); !error.isEmpty()) {
            refuse(error);
        }
        if (gameExe->isEmpty() || gameExe->startsWith(QLatin1Char('/')) ||
            gameExe->endsWith(QLatin1Char('/')) || gameExe->endsWith(QLatin1Char('\\'))) {
            refuse(QStringLiteral("--game-exe must name a file relative to the launcher's folder, "
                                  "not \"%1\"")
                       .arg(*gameExe));
        }
        if (shortcut) {
            if (QString error = checkField(*shortcut, "--shortcut"); !error.isEmpty()) {
                refuse(error);
            }
            if (shortcut->trimmed().isEmpty() || shortcut->contains(QLatin1Char('/')) ||
                shortcut->contains(QLatin1Char('\\')) || *shortcut == QLatin1String(".") ||
                *shortcut == QLatin1String("..")) {
                refuse(QStringLiteral("--shortcut needs a file name without folders, not \"%1\"")
                           .arg(*shortcut));
            }
        }
        SettingsFields fields;
        fields.reservedText = QString::fromUtf16(kSkelderReservedText);
        fields.serverAddress = *server;
        fields.shortcutName = shortcut.value_or(QString());
        fields.skipShortcut = shortcut ? QStringLiteral("0") : QStringLiteral("1");
        fields.reservedFlag = QString::fromUtf16(kSkelderReservedFlag);
        fields.gameExecutable = *gameExe;
        options.settings = fields;
    }
    if (!settingsAsked && options.resources.empty()) {
        refuse(
            QStringLiteral("Nothing to write: give --server and --game-exe, --add, --strings, "
                           "--public-key, --channel or a branding option (--title, ...)"));
    }
    return options;
}

}  // namespace quarnel::skelder
