#pragma once

#include <QString>

namespace quarnel {

// The text of string `id` in the launcher's own string table; empty when the table has none, or
// when the bundle has no readable string table.
QString LoadStr(int id);

}  // namespace quarnel
