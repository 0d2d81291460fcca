/*
 * Puts the default branding together and lets readBranding combine it with the process's own
 * bundle.
 */
#include "ui/LauncherBranding.h"

#include "resources/ProcessBundle.h"
#include "ui/LinkAddresses.h"

namespace quarnel {

Branding defaultBranding() {
    Branding b;
    b.windowTitle = QStringLiteral("Quarnel");
    b.shortcutComment = QStringLiteral("Play Quarnel");
    b.website = QString::fromUtf16(WebsiteAddress);
    // Joined without a separator, so the slash before "ucp/" has to come from the website address.
    b.account = b.website + QStringLiteral("ucp/");
    b.community = QString::fromUtf16(ChatInviteAddress);
    return b;
}

Branding launcherBranding() {
    return readBranding(*processBundle(), defaultBranding());
}

}  // namespace quarnel
