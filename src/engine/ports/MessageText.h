#pragma once

#include <QString>

namespace quarnel {

// Longest path a message shows whole: a longer one keeps its start and its end around "…", so
// that a box or a terminal line stays readable and cheap to lay out whatever a list names.
inline constexpr qsizetype messagePathLimit = 300;

// `text` as a message shows it: itself when it has at most messagePathLimit units, otherwise
// its first and last 150 units joined by "…" (a surrogate pair is never split).
QString shortForMessage(const QString& text);

}  // namespace quarnel
