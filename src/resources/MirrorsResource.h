#pragma once

#include <QString>
#include <QStringList>

#include "resources/ResourceBundle.h"

namespace quarnel {

// Further base addresses that serve the same folder as the server address: a resource of its
// own, by name, one address (ending with "/") a line, in the order they are tried. Written by
// skelder --mirror; a launcher without it has its server address only.
inline const QString kMirrorsResourceName = QStringLiteral("Mirrors");

// The stored addresses: the http:// and https:// lines ending with "/", in order; nothing when
// the bundle has no such resource or it cannot be loaded.
inline QStringList loadMirrors(const ResourceBundle& bundle) {
    const ResourceEntry* entry = bundle.find(kMirrorsResourceName);
    if (!entry) {
        return {};
    }
    QStringList mirrors;
    const QString text = QString::fromUtf8(bundle.load(*entry).value_or(QByteArray()));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString address = line.trimmed();
        if ((address.startsWith(QLatin1String("http://")) ||
             address.startsWith(QLatin1String("https://"))) &&
            address.endsWith(QLatin1Char('/'))) {
            mirrors.append(address);
        }
    }
    return mirrors;
}

}  // namespace quarnel
