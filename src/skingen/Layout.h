#pragma once
#include <QRect>

namespace quarnel::skin {

// Places of the launcher window's controls (left, top, width, height), as the window's layout
// puts them; every picture is drawn for these places and sizes.
struct Place {
    int left;
    int top;
    int width;
    int height;
    QRect rect() const { return {left, top, width, height}; }
    QSize size() const { return {width, height}; }
};

namespace layout {
inline constexpr int kWindowWidth = 800;
inline constexpr int kWindowHeight = 600;

inline constexpr Place kFileProgress{249, 479, 279, 26};
inline constexpr Place kTotalProgress{249, 505, 279, 30};
inline constexpr Place kCloseBtn{724, 140, 13, 11};
inline constexpr Place kMinBtn{705, 162, 13, 11};
inline constexpr Place kWebsiteBtn{231, 434, 102, 27};
inline constexpr Place kCpBtn{341, 434, 102, 27};
inline constexpr Place kFbBtn{451, 434, 102, 27};
inline constexpr Place kForumBtn{752, 8, 121, 21};
inline constexpr Place kEngBtn{632, 96, 19, 12};
inline constexpr Place kSecondLangBtn{669, 96, 19, 12};
inline constexpr Place kStartBtn{618, 458, 146, 109};
inline constexpr Place kFullCheckBtn{100, 481, 120, 31};
inline constexpr Place kCancelBtn{100, 518, 120, 31};
inline constexpr Place kDownloadStatus{278, 468, 233, 12};
inline constexpr Place kLblStatus{225, 535, 344, 15};
inline constexpr Place kSpeedStatus{548, 468, 51, 12};
inline constexpr Place kFileProgressLabel{534, 486, 69, 11};
inline constexpr Place kTotalProgressLabel{536, 514, 79, 11};
inline constexpr Place kPanel1{784, 35, 465, 17};

// Peak offsets of the two progress bars.
inline constexpr int kFilePeakOffsetX = -11;
inline constexpr int kFilePeakOffsetY = -1;
inline constexpr int kTotalPeakOffsetX = -11;
inline constexpr int kTotalPeakOffsetY = 0;
}  // namespace layout

}  // namespace quarnel::skin
