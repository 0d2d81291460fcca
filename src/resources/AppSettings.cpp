#include "resources/AppSettings.h"

namespace quarnel {

Settings AppSettings;

}  // namespace quarnel
