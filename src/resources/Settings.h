#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quarnel {

// The deployment's configuration from the settings record, plus the stored update stamp.
class Settings {
  public:
    QString reservedText;
    QString serverAddress;
    QString shortcutName;
    QString gameExecutable;
    bool skipShortcut = false;
    bool reservedFlag = false;
    double stamp = 0.0;

    Settings() = default;

    // Reads record `resourceId` of the launcher's own bundle. When it is absent, cannot be loaded
    // or is damaged (a field running past its end), shows "No settings. Please use skelder"
    // (caption "Error") and raises a ResourceError "No resource!".
    Settings(std::uint16_t resourceId, double stamp);

    // The same from the stored bytes of a record; raises "No resource!" without a message box.
    static Settings fromRecord(const QByteArray& stored, double stamp);
};

}  // namespace quarnel
