/*
 * Fills AppSettings in two steps: the settings record first, because the stamp is looked up by the
 * gameExecutable which that record supplies.
 */
#include "resources/LoadStartupConfiguration.h"

#include <exception>

#include "resources/AppSettings.h"
#include "resources/SettingsRecord.h"
#include "resources/StartupStamp.h"

namespace quarnel {

bool LoadStartupConfiguration() {
    try {
        AppSettings = Settings(kSettingsResourceId, 0.0);
        AppSettings.stamp = readStartupStamp(AppSettings.gameExecutable);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quarnel
