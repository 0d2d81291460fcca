#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "resources/ResourceBundle.h"

namespace quarnel {

// The operator's public key for signed update lists: a resource of its own, by name, holding the
// key's one-line text form ("ed25519 BASE64"). Written by skelder --public-key; a launcher that
// carries it accepts only update lists signed with the matching private key.
inline const QString kUpdateKeyResourceName = QStringLiteral("UpdateKey");

// The stored key text: nothing when the bundle has no such resource (update lists are then not
// checked), an empty text when the resource is there but cannot be loaded (a launcher must then
// refuse every update list rather than run unchecked).
inline std::optional<QByteArray> loadUpdateKeyText(const ResourceBundle& bundle) {
    const ResourceEntry* entry = bundle.find(kUpdateKeyResourceName);
    if (!entry) {
        return std::nullopt;
    }
    return bundle.load(*entry).value_or(QByteArray());
}

}  // namespace quarnel
