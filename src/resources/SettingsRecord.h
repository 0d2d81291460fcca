#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quarnel {

// Resource id of the settings record.
inline constexpr quint16 kSettingsResourceId = 64832;

// The six text fields of the settings record in record order, flags as their raw texts.
struct SettingsFields {
    QString reservedText;
    QString serverAddress;
    QString shortcutName;
    QString skipShortcut;  // "0": create the desktop shortcut; anything else: don't
    QString reservedFlag;
    QString gameExecutable;
};

// What the settings writer puts into the two fields the launcher does not use: the writer and
// the record layout it wrote, and a flag that is false.
inline constexpr char16_t kSkelderReservedText[] = u"skelder/1";
inline constexpr char16_t kSkelderReservedFlag[] = u"0";

// A flag field is true unless its text is exactly "0".
bool settingsFlag(const QString& text);

// Unscrambles a stored record and reads its six fields; empty when a field runs past the end.
// Bytes after the sixth field are ignored.
std::optional<SettingsFields> readSettingsRecord(const QByteArray& stored);

// The stored (scrambled) record of `fields`. Raises a ResourceError when a field is longer than
// 65535 UTF-16 code units.
QByteArray buildSettingsRecord(const SettingsFields& fields);

}  // namespace quarnel
