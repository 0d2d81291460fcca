/*
 * Reads the operator's branding texts out of a resource bundle. One table ties a resource name to
 * a member of Branding; readBranding walks it, asks brandingText for each text and keeps the
 * default where none is usable.
 */
#include "resources/Branding.h"

#include <QStringDecoder>

namespace quarnel {

const std::vector<BrandingField>& brandingFields() {
    static const std::vector<BrandingField> fields = {
        {"--title", "Brand/WindowTitle", "windowTitle", false, &Branding::windowTitle},
        {"--shortcut-comment", "Brand/ShortcutComment", "shortcutComment", false,
         &Branding::shortcutComment},
        {"--website", "Brand/Website", "website", true, &Branding::website},
        {"--account", "Brand/Account", "account", true, &Branding::account},
        {"--community", "Brand/Community", "community", true, &Branding::community},
    };
    return fields;
}

std::optional<QString> brandingText(const ResourceBundle& bundle, const BrandingField& field) {
    const std::optional<QByteArray> bytes =
        bundle.loadName(QString::fromLatin1(field.resourceName));
    if (!bytes) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    // hasError() is meaningful only after decode() has run. size() counts UTF-16 units, so a
    // character outside the basic plane counts as two towards the limit.
    if (decoder.hasError() || text.isEmpty() || text.size() > kBrandingMaxLength) {
        return std::nullopt;
    }
    for (QChar c : text) {
        // Tabs and line breaks are control characters too: "a\nb" is refused whole, not shortened
        // to "a".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return std::nullopt;
        }
    }
    return text;
}

Branding readBranding(const ResourceBundle& bundle, const Branding& defaults) {
    Branding out = defaults;
    for (const BrandingField& field : brandingFields()) {
        if (std::optional<QString> text = brandingText(bundle, field)) {
            out.*field.member = *text;
        }
    }
    return out;
}

}  // namespace quarnel
