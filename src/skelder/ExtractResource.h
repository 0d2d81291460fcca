#pragma once

#include <QByteArray>
#include <QString>

#include "resources/ResourceBundle.h"

namespace quarnel::skelder {

// The word of `skelder --extract` that names the string table (written out as JSON that
// --strings takes back).
inline constexpr char kStringTableKey[] = "string-table";

// The bytes of the resource `key` names in `bundle`: a number is a resource id, kStringTableKey
// the string table as JSON, anything else a resource name. Throws std::runtime_error saying what
// is missing or damaged.
QByteArray extractResource(const ResourceBundle& bundle, const QString& key);

}  // namespace quarnel::skelder
