/*
 * Builds launcher files for tests by attaching a resource bundle to program bytes. Both entry
 * points use the same settings record; they differ in whether the program is written first and
 * whether a key may be added.
 */
#include "support/LauncherFile.h"

#include <QString>
#include <fstream>

#include "resources/BundleWriter.h"
#include "resources/SettingsRecord.h"
#include "resources/UpdateKeyResource.h"

namespace quarnel::test {

namespace {

BundleResource settingsResource(const std::string& server) {
    SettingsFields fields;
    fields.reservedText = QString::fromUtf16(kSkelderReservedText);
    fields.serverAddress = QString::fromStdString(server);
    fields.skipShortcut = QStringLiteral("1");
    fields.reservedFlag = QString::fromUtf16(kSkelderReservedFlag);
    fields.gameExecutable = QStringLiteral("game.sh");
    return BundleResource::withId(kSettingsResourceId, buildSettingsRecord(fields));
}

}  // namespace

void addLauncherSettings(const std::filesystem::path& file, const std::string& server) {
    const QString path = QString::fromStdString(file.string());
    writeBundle(path, path, {settingsResource(server)});
}

void writeLauncherFile(const std::filesystem::path& file, const std::string& program,
                       const std::string& server, const std::string& publicKey) {
    {
        // The enclosing block closes the stream, so the program bytes are flushed before
        // writeBundle is given the same path.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << program;
    }
    std::vector<BundleResource> resources = {settingsResource(server)};
    // An empty key adds no resource at all, rather than one with empty content.
    if (!publicKey.empty()) {
        resources.push_back(
            BundleResource::withName(kUpdateKeyResourceName, QByteArray::fromStdString(publicKey)));
    }
    const QString path = QString::fromStdString(file.string());
    writeBundle(path, path, resources);
}

}  // namespace quarnel::test
