#pragma once
#include <QPainterPath>
#include <QSize>

namespace quarnel::skin {

// A rectangle of `size` with its corners cut at 45 degrees by `chamfer` pixels, kept half a
// pixel inside the picture so that its edge is antialiased on every side.
QPainterPath chamferedOutline(QSizeF size, double chamfer);

// Chamfer of each button kind.
inline constexpr double kStartChamfer = 20;
inline constexpr double kActionChamfer = 7;  // Full check and Cancel
inline constexpr double kLinkChamfer = 6;    // Website, Account, Community
inline constexpr double kForumChamfer = 5;
inline constexpr double kTinyChamfer = 3;  // Close, minimise and the language buttons

}  // namespace quarnel::skin
