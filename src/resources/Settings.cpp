/*
 * Turns a stored record into typed settings: readSettingsRecord decodes six texts, settingsFlag
 * makes booleans of two of them, and the stamp comes from the caller. The constructor first
 * fetches the record from the process's bundle and adds the message box.
 */
#include "resources/Settings.h"

#include "resources/ProcessBundle.h"
#include "resources/ResourceError.h"
#include "resources/ResourceMessages.h"
#include "resources/SettingsRecord.h"

namespace quarnel {

Settings Settings::fromRecord(const QByteArray& stored, double stamp) {
    const std::optional<SettingsFields> fields = readSettingsRecord(stored);
    if (!fields) {
        throw ResourceError("No resource!");
    }
    Settings settings;
    settings.reservedText = fields->reservedText;
    settings.serverAddress = fields->serverAddress;
    settings.shortcutName = fields->shortcutName;
    settings.gameExecutable = fields->gameExecutable;
    settings.skipShortcut = settingsFlag(fields->skipShortcut);
    settings.reservedFlag = settingsFlag(fields->reservedFlag);
    settings.stamp = stamp;
    return settings;
}

Settings::Settings(std::uint16_t resourceId, double initialStamp) : stamp(initialStamp) {
    const std::optional<QByteArray> stored = processBundle()->loadId(resourceId);
    // Decoded here only to learn whether the record is usable, so that the box appears before the
    // throw; fromRecord decodes it again for the values.
    const std::optional<SettingsFields> fields =
        stored ? readSettingsRecord(*stored) : std::nullopt;
    if (!fields) {
        // A damaged record is treated like a missing one: same message, same way out.
        showResourceMessage(QStringLiteral("No settings. Please use skelder"),
                            QStringLiteral("Error"), MessageIcon::Error);
        throw ResourceError("No resource!");
    }
    *this = fromRecord(*stored, initialStamp);
}

}  // namespace quarnel
