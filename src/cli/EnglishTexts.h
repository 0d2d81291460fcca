#pragma once

#include <QStringList>

namespace quarnel {

// The English language texts, ids 0 to 14 (the launcher reads the same from its string table).
QStringList englishTexts();

}  // namespace quarnel
