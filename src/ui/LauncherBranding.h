#pragma once

#include "resources/Branding.h"

namespace quarnel {

// The launcher's branding: the resources of its own bundle over the build-time defaults (title
// "Quarnel", comment "Play Quarnel", the configured website with "ucp/" for the account panel,
// the configured chat invitation).
Branding launcherBranding();

// The build-time defaults alone.
Branding defaultBranding();

}  // namespace quarnel
