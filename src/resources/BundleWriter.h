#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "resources/ResourceBundle.h"

namespace quarnel {

// One resource to put into a bundle.
struct BundleResource {
    ResourceKind kind = ResourceKind::Id;
    std::uint16_t id = 0;  // for ResourceKind::Id
    QString name;          // for ResourceKind::Name
    QByteArray data;

    static BundleResource withId(std::uint16_t id, QByteArray data);
    static BundleResource withName(QString name, QByteArray data);
    static BundleResource stringTable(QByteArray data);
    bool sameKey(const BundleResource& other) const;
};

// The bytes of a bundle holding `resources` in this order, ready to be appended to a file.
QByteArray serializeBundle(const std::vector<BundleResource>& resources);

// Writes `input` with a new bundle to `output` (which may be `input` itself): the bundle of
// `input` is cut off, its resources are kept unless `changes` holds one with the same key, and
// the result gets the permissions of `input`. The output appears whole or not at all (it is
// written beside and renamed over the target). Refuses, with a ResourceError saying why, an input
// whose bundle is damaged, a file that cannot be read or written, or a duplicate key in `changes`.
void writeBundle(const QString& input, const QString& output,
                 const std::vector<BundleResource>& changes);

}  // namespace quarnel
