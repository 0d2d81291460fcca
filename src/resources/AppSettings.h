#pragma once

#include "resources/Settings.h"

namespace quarnel {

// The one process-wide configuration: default (texts empty, flags false, stamp 0) until
// LoadStartupConfiguration fills it; afterwards read-only except for `stamp`, which update jobs
// replace through its address.
extern Settings AppSettings;

}  // namespace quarnel
