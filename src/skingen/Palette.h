#pragma once
#include <QColor>

namespace quarnel::skin::palette {

// Night-blue slate of the window body.
inline const QColor kSlate{24, 30, 44};
inline const QColor kSlateDark{13, 17, 26};
inline const QColor kSlateLight{44, 54, 74};
inline const QColor kNight{9, 13, 28};

// Gold and bronze of the trim.
inline const QColor kGold{194, 154, 80};
inline const QColor kGoldLight{238, 212, 146};
inline const QColor kGoldDark{112, 82, 36};
inline const QColor kBronze{150, 110, 62};

// Text on the buttons.
inline const QColor kTextGold{226, 198, 130};
inline const QColor kTextGoldBright{248, 230, 172};
inline const QColor kTextDisabled{104, 108, 116};

}  // namespace quarnel::skin::palette
