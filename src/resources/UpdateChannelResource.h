#pragma once

#include <QByteArray>
#include <QString>

#include "common/ChannelName.h"
#include "resources/ResourceBundle.h"

namespace quarnel {

// The channel a launcher follows ("beta"): a resource of its own, by name, holding the channel's
// name. Written by skelder --channel; a launcher without it follows the main list. The settings
// record keeps its format.
inline const QString kUpdateChannelResourceName = QStringLiteral("UpdateChannel");

// The stored channel: empty when there is none, or when what is stored is not a channel's name
// (the launcher then follows the main list, as one without the resource does).
inline QString loadUpdateChannel(const ResourceBundle& bundle) {
    const ResourceEntry* entry = bundle.find(kUpdateChannelResourceName);
    if (!entry) {
        return {};
    }
    const QByteArray name = bundle.load(*entry).value_or(QByteArray());
    return isChannelName(name.toStdString()) ? QString::fromLatin1(name) : QString();
}

}  // namespace quarnel
